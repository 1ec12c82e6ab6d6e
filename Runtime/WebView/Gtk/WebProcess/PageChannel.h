#pragma once

// The messages between the shell's window and its web process extension
// (a WebKitUserMessage each way). Every message carries a JSON text and the
// long strings kept out of it:
//   (s a(stt)): the text, then for each long string its member name, offset
//   and length in the memory file of the message's descriptor list, which is
//   sealed at least against shrinking.
// Page to window, "vekshell.call": a call as the bridge client wrote it, its
// long strings members of "options", its file sealed against any change.
// Window to page, "vekshell.answer": an answer object, its long strings
// members of "data". An answer with a memory file is answered with
// "vekshell.answer.read" (no parameters) once the extension has made the
// page's strings of it: the window writes its next answers into it.
// "vekshell.attached" (no parameters) says that the client of a newly loaded
// app page takes its answers from the extension.
namespace vek::pagechannel {

inline constexpr const char* callMessage = "vekshell.call";
inline constexpr const char* answerMessage = "vekshell.answer";
inline constexpr const char* answerReadMessage = "vekshell.answer.read";
inline constexpr const char* attachedMessage = "vekshell.attached";
inline constexpr const char* messageFormat = "(sa(stt))";
inline constexpr const char* memberFormat = "(stt)";

// Memory files of answers up to this size are written again for later
// answers, and the extension keeps the last one mapped; each side lets them
// go after this many seconds without an answer.
inline constexpr unsigned long long keptAnswerFileSize = 256ULL << 20;
inline constexpr unsigned keptAnswerFileSeconds = 10;

// The initialisation data the window gives the extension: (s) the origin of
// the app's pages, the only ones the extension serves.
inline constexpr const char* initializationFormat = "(s)";

}  // namespace vek::pagechannel
