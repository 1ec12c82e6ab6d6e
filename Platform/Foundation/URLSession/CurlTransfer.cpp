#include "Platform/Foundation/URLSession/CurlTransfer.h"

#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/URLSession/CookieEngineState.h"
#include "Platform/Foundation/URLSession/DownloadBodyFile.h"
#include "Platform/Foundation/URLSession/DownloadBodyWriter.h"
#include "Platform/Foundation/URLSession/URLError.h"
#include "Platform/Foundation/URLSession/URLSessionDownloadTask.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vek {
namespace {

using Clock = std::chrono::steady_clock;

// Large reads keep the number of calls per byte low (libcurl still hands the body over
// in pieces of at most CURL_MAX_WRITE_SIZE).
constexpr long receiveBufferSize = 512 * 1024;
// The longest the transfer's loop sleeps without looking at its idle limit.
constexpr std::chrono::milliseconds longestPoll{1000};

// OpenSSL (under libcurl) is told to leave out its exit-time clean-up, which frees what
// its thread-local keys hold while threads that used it (a plugin's queue, a transfer)
// may still be ending: that race showed as a double free or a leak report at exit. The
// process's memory goes back with the process anyway. This must be OpenSSL's first
// initialisation to take effect, so it comes before libcurl's.
void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The text of an errno value.
std::string systemText(int errnum)
{
    char buffer[256];
    // GNU strerror_r: returns a pointer to the text, which may or may not be buffer.
    return ::strerror_r(errnum, buffer, sizeof buffer);
}

// Whether a Location field sends the client to a scheme other than http and https; a
// relative reference keeps the scheme it came from.
bool leavesHTTP(std::string_view location)
{
    const auto colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    const std::string_view scheme = location.substr(0, colon);
    for (char c : scheme) {
        const bool schemeCharacter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '-' || c == '.';
        if (!schemeCharacter) {
            return false;  // a path with a colon in it
        }
    }
    return !equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https");
}

// Everything the worker's libcurl callbacks share.
class Transfer {
public:
    // `expected` is where the size the final response announces goes, for the writer's
    // progress reports.
    Transfer(std::shared_ptr<URLSessionDownloadTask> task, CURL* handle, DownloadBodyWriter& writer,
             std::shared_ptr<std::atomic<std::int64_t>> expected)
        : task_(std::move(task)), handle_(handle), writer_(writer), expectedShared_(std::move(expected))
    {
        const double timeout = task_->originalRequest().timeoutInterval;
        if (std::isfinite(timeout) && timeout > 0) {
            idleLimit_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
        }
        lastActivity_ = Clock::now();
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context)
    {
        return static_cast<Transfer*>(context)->writeBody(data, size * count);
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context)
    {
        static_cast<Transfer*>(context)->readHeaderLine(std::string_view(data, size * count));
        return size * count;
    }

    // False when the transfer has to stop: cancelled, or no byte moved within the
    // request's timeout. Waiting for the writer counts as moving.
    [[nodiscard]] bool checkProgress()
    {
        if (task_->isCancelRequested()) {
            return false;
        }
        curl_off_t received = 0;
        curl_off_t sent = 0;
        curl_easy_getinfo(handle_, CURLINFO_SIZE_DOWNLOAD_T, &received);
        curl_easy_getinfo(handle_, CURLINFO_SIZE_UPLOAD_T, &sent);
        const auto now = Clock::now();
        if (received != lastReceived_ || sent != lastSent_ || paused_) {
            lastReceived_ = received;
            lastSent_ = sent;
            lastActivity_ = now;
        } else if (idleLimit_ && now - lastActivity_ > *idleLimit_) {
            timedOut_ = true;
            return false;
        }
        return true;
    }

    // How long the loop may wait for the network or the writer before it checks again.
    [[nodiscard]] int pollMilliseconds() const
    {
        auto wait = std::chrono::duration_cast<Clock::duration>(longestPoll);
        if (idleLimit_) {
            wait = std::min(wait, *idleLimit_ - (Clock::now() - lastActivity_));
        }
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return static_cast<int>(std::clamp<std::int64_t>(milliseconds, 1, longestPoll.count()));
    }

    // Whether the body callback has paused the transfer for want of a free buffer; the
    // loop resumes it once the writer has given one back.
    [[nodiscard]] bool paused() const noexcept { return paused_; }
    void resumed() noexcept { paused_ = false; }

    [[nodiscard]] bool timedOut() const noexcept { return timedOut_; }
    [[nodiscard]] bool sawStatus() const noexcept { return statusCode_ != 0; }
    [[nodiscard]] long statusCode() const noexcept { return statusCode_; }
    [[nodiscard]] const HTTPHeaderFields& headers() const noexcept { return headers_; }
    // Whether the last response's header was still coming in.
    [[nodiscard]] bool inHeader() const noexcept { return inHeader_ || statusCode_ == 0; }
    // Whether the last complete response redirected to a scheme other than http(s).
    [[nodiscard]] bool redirectedOutOfHTTP() const noexcept { return redirectOutOfHTTP_; }
    // Names of the cookies that Set-Cookie fields of any response (redirects too) may
    // not set.
    [[nodiscard]] const std::vector<std::string>& refusedCookieNames() const noexcept { return refusedCookieNames_; }

    // The response as its status line and fields describe it, at the URL it came from.
    [[nodiscard]] std::shared_ptr<const HTTPURLResponse> response(
        std::optional<CookieEngineState> cookieEngine = std::nullopt) const
    {
        const char* effective = nullptr;
        curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &effective);
        std::optional<URL> responseURL = effective != nullptr ? URL::fromString(effective) : std::nullopt;
        return std::make_shared<HTTPURLResponse>(responseURL.value_or(task_->originalRequest().url), statusCode_,
                                                 headers_, std::move(cookieEngine));
    }

private:
    std::size_t writeBody(const char* data, std::size_t length)
    {
        if (writer_.writeError() != 0) {
            return 0;  // makes the transfer fail with a write error
        }
        if (!writer_.append({data, length})) {
            paused_ = true;  // libcurl keeps the bytes and hands them over again once resumed
            return CURL_WRITEFUNC_PAUSE;
        }
        return length;
    }

    // Every response (redirects and interim ones too) starts with a status line and ends
    // its header with an empty line; the last response's fields are the ones that count.
    void readHeaderLine(std::string_view line)
    {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("HTTP/")) {
            headers_ = {};
            expected_ = -1;
            statusCode_ = 0;
            inHeader_ = true;
            redirectOutOfHTTP_ = false;
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                statusCode_ = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            }
            return;
        }
        if (line.empty()) {
            if (inHeader_) {
                inHeader_ = false;
                endHeader();
            }
            return;
        }
        auto colon = line.find(':');
        if (!inHeader_ || colon == std::string_view::npos || colon == 0) {
            return;  // not a field, or a trailer after a chunked body
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        const std::string_view name = line.substr(0, colon);
        headers_.add(std::string(name), std::string(value));
        if (equalsIgnoringCase(name, "Set-Cookie")) {
            if (auto refused = refusedSetCookieName(value)) {
                refusedCookieNames_.push_back(std::move(*refused));
            }
        }
        if (equalsIgnoringCase(name, "Content-Length")) {
            expected_ = std::strtoll(std::string(value).c_str(), nullptr, 10);
            if (expected_ < 0) {
                expected_ = -1;
            }
        }
    }

    void endHeader()
    {
        if (statusCode_ >= 100 && statusCode_ < 200) {
            return;  // interim: the real response follows
        }
        if (statusCode_ >= 300 && statusCode_ < 400) {
            if (auto location = headers_.value("Location")) {
                redirectOutOfHTTP_ = leavesHTTP(*location);
                return;  // followed: its body is not the download's
            }
        }
        expectedShared_->store(expected_);
        task_->transferDidReceiveResponse(response());
    }

    std::shared_ptr<URLSessionDownloadTask> task_;
    CURL* handle_;
    DownloadBodyWriter& writer_;
    std::shared_ptr<std::atomic<std::int64_t>> expectedShared_;
    std::int64_t expected_ = -1;
    long statusCode_ = 0;
    bool inHeader_ = false;
    bool redirectOutOfHTTP_ = false;
    HTTPHeaderFields headers_;
    std::vector<std::string> refusedCookieNames_;
    std::optional<Clock::duration> idleLimit_;
    Clock::time_point lastActivity_;
    curl_off_t lastReceived_ = 0;
    curl_off_t lastSent_ = 0;
    bool paused_ = false;
    bool timedOut_ = false;
};

Error writeError(int errnum)
{
    if (errnum != 0) {
        return urlError(URLErrorCode::cannotWriteToFile, systemText(errnum));
    }
    return urlError(URLErrorCode::cannotWriteToFile);
}

Error errorForCurlCode(CURLcode code, const Transfer& transfer, int writeErrno, bool cancelled)
{
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        if (transfer.timedOut()) {
            return urlError(URLErrorCode::timedOut);
        }
        return urlError(cancelled ? URLErrorCode::cancelled : URLErrorCode::unknown);
    case CURLE_OPERATION_TIMEDOUT:
        return urlError(URLErrorCode::timedOut);
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The request's own scheme was checked before it went out: this is either a
        // redirect to another scheme or a reply without a status line, which libcurl
        // takes for HTTP/0.9 and refuses.
        if (transfer.redirectedOutOfHTTP()) {
            return urlError(URLErrorCode::unsupportedURL);
        }
        return urlError(URLErrorCode::badServerResponse, "the reply is not HTTP");
    case CURLE_OUT_OF_MEMORY:
        // What libcurl answers for a header line over its limit.
        if (transfer.inHeader()) {
            return urlError(URLErrorCode::badServerResponse,
                            "its header is too large (a line of more than " + std::to_string(CURL_MAX_HTTP_HEADER / 1024)
                                + " KiB)");
        }
        return urlError(URLErrorCode::unknown, "out of memory");
    case CURLE_URL_MALFORMAT:
        return urlError(URLErrorCode::badURL);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return urlError(URLErrorCode::cannotFindHost);
    case CURLE_COULDNT_CONNECT:
        return urlError(URLErrorCode::cannotConnectToHost);
    case CURLE_TOO_MANY_REDIRECTS:
        return urlError(URLErrorCode::httpTooManyRedirects);
    case CURLE_WRITE_ERROR:
        return writeError(writeErrno);
    case CURLE_PEER_FAILED_VERIFICATION:
        return urlError(URLErrorCode::serverCertificateUntrusted);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return urlError(URLErrorCode::secureConnectionFailed);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return urlError(URLErrorCode::networkConnectionLost);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return urlError(URLErrorCode::badServerResponse);
    default:
        return urlError(URLErrorCode::unknown, curl_easy_strerror(code));
    }
}

// libcurl adds no cookie that would take the request's head past this many bytes, and
// (7.88) when not even the first fits it leaves a "Cookie:" line that ends the head
// too early, so that the server waits for the rest until the transfer times out.
constexpr std::size_t cookieHeadLimit = 8190;
// Room for the request line's method and version and the fields libcurl puts before
// the cookies (Host, User-Agent, Accept).
constexpr std::size_t headBeforeCookies = 256;

// Turns the handle's cookie engine on (an empty file name reads nothing) and gives it
// the cookies, in their order: the engine counts that order as their age. A request
// whose URL leaves too little room for any of them goes without: the cookies it gives
// the engine are the ones answered.
std::vector<std::string> loadCookies(CURL* handle, const URL& url, std::vector<std::string> cookies)
{
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    std::size_t longest = 0;
    for (const auto& line : cookies) {
        longest = std::max(longest, line.size());  // more than its name=value
    }
    if (!cookies.empty() && url.absoluteString().size() + headBeforeCookies + longest >= cookieHeadLimit) {
        cookies.clear();
    }
    for (const auto& line : cookies) {
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    }
    return cookies;
}

std::vector<std::string> heldCookies(CURL* handle)
{
    curl_slist* list = nullptr;
    curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list);
    std::unique_ptr<curl_slist, CurlListDeleter> owned(list);
    std::vector<std::string> lines;
    for (const curl_slist* item = list; item != nullptr; item = item->next) {
        lines.emplace_back(item->data);
    }
    return lines;
}

// Runs the transfer to its end on this thread. The body callback pauses it while the
// writer has no free buffer; the writer's waker (and a cancel) interrupt the wait, and
// the loop resumes the transfer once a buffer is free again. Partly filled buffers are
// handed over whenever the writer has caught up.
CURLcode perform(CURLM* multi, CURL* handle, Transfer& transfer, DownloadBodyWriter& writer,
                 URLSessionDownloadTask& task)
{
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    task.setCancelWaker([multi] { curl_multi_wakeup(multi); });
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int left = 0;
        if (const CURLMsg* message = curl_multi_info_read(multi, &left);
            message != nullptr && message->msg == CURLMSG_DONE) {
            result = message->data.result;
            break;
        }
        if (writer.writeError() != 0) {
            result = CURLE_WRITE_ERROR;
            break;
        }
        if (!transfer.checkProgress()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (transfer.paused() && writer.hasFreeBuffer()) {
            transfer.resumed();
            // Hands over the bytes held back, which may pause the transfer again.
            if (const CURLcode resumed = curl_easy_pause(handle, CURLPAUSE_CONT); resumed != CURLE_OK) {
                result = resumed;
                break;
            }
            continue;
        }
        writer.flushIfIdle();
        if (curl_multi_poll(multi, nullptr, 0, transfer.pollMilliseconds(), nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    task.setCancelWaker(nullptr);
    curl_multi_remove_handle(multi, handle);
    return result;
}

void runTransfer(const std::shared_ptr<URLSessionDownloadTask>& task)
{
    auto session = task->session();
    if (!session) {
        return;
    }
    const URLRequest& request = task->originalRequest();
    const auto scheme = request.url.scheme();
    if (!scheme || (*scheme != "http" && *scheme != "https")) {
        task->transferDidEnd(nullptr, nullptr, urlError(URLErrorCode::unsupportedURL));
        return;
    }

    const std::string folder = session->configuration().temporaryDirectory.value_or(defaultDownloadFolder());
    auto created = DownloadBodyFile::create(folder);
    if (!created) {
        task->transferDidEnd(nullptr, nullptr, urlError(URLErrorCode::cannotCreateFile, systemText(created.error())));
        return;
    }
    auto bodyFile = std::make_shared<DownloadBodyFile>(std::move(*created));

    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!multi || !curl) {
        task->transferDidEnd(std::move(bodyFile), nullptr, urlError(URLErrorCode::unknown));
        return;
    }
    CURL* handle = curl.get();
    CURLM* multiHandle = multi.get();
    auto expected = std::make_shared<std::atomic<std::int64_t>>(-1);
    const auto& configuration = session->configuration();
    DownloadBodyWriter writer(
        [bodyFile](std::span<const char> bytes) { return bodyFile->write(bytes); },
        [task, expected](std::int64_t total) { task->transferDidWrite(total, expected->load()); },
        [multiHandle] { curl_multi_wakeup(multiHandle); }, configuration.bodyBufferSize,
        configuration.bodyBufferCount);
    Transfer transfer(task, handle, writer, expected);

    curl_easy_setopt(handle, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, session->configuration().maximumRedirects);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "VEKShell/0.1 (Linux)");

    // Method and body. A body is sent as it is, with no content type of curl's choosing.
    const std::string& method = request.httpMethod;
    if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || request.httpBody) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (request.httpBody && method != "HEAD") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.httpBody->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.httpBody->size()));
    }

    std::unique_ptr<curl_slist, CurlListDeleter> headerList;
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
        if (grown != nullptr) {
            (void)headerList.release();
            headerList.reset(grown);
        }
    };
    for (const auto& [name, value] : request.headers.fields()) {
        // "Name;" is how curl is told to send a field with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (request.httpBody && !request.headers.contains("Content-Type")) {
        append("Content-Type:");
    }
    if (!request.headers.contains("Expect")) {
        append("Expect:");
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());

    const double timeout = request.timeoutInterval;
    if (std::isfinite(timeout) && timeout > 0) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    }

    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);

    std::optional<std::vector<std::string>> loadedCookies;
    if (request.cookies) {
        loadedCookies = loadCookies(handle, request.url, *request.cookies);
    }

    const CURLcode result = perform(multiHandle, handle, transfer, writer, *task);

    std::shared_ptr<const HTTPURLResponse> response;
    if (transfer.sawStatus()) {
        std::optional<CookieEngineState> cookies;
        if (loadedCookies) {
            cookies = CookieEngineState{*loadedCookies, heldCookies(handle), transfer.refusedCookieNames()};
        }
        response = transfer.response(std::move(cookies));
    }
    std::optional<Error> error;
    if (result != CURLE_OK) {
        error = errorForCurlCode(result, transfer, writer.writeError(), task->isCancelRequested());
    } else if (!response) {
        error = urlError(URLErrorCode::badServerResponse);
    }
    // The outcome goes out once the writer is through: every byte written for a body that
    // is kept, or what was still waiting dropped for one that is not.
    const bool keep = !error;
    writer.end(keep, [task, bodyFile = std::move(bodyFile), response = std::move(response),
                      error = std::move(error)](int writeErrno) mutable {
        if (!error && writeErrno != 0) {
            error = writeError(writeErrno);
        } else if (!error) {
            if (auto finished = bodyFile->finishWriting(); !finished) {
                error = writeError(finished.error());
            }
        }
        task->transferDidEnd(std::move(bodyFile), std::move(response), std::move(error));
    });
}

}  // namespace

void startCurlTransfer(std::shared_ptr<URLSessionDownloadTask> task)
{
    initializeCurlOnce();
    // The worker owns the task until it has handed the outcome to the delegate queue.
    std::thread([task = std::move(task)] { runTransfer(task); }).detach();
}

}  // namespace vek
