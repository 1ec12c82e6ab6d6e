#pragma once

#include "FilesystemPlugin/FilesystemError.h"
#include "FilesystemPlugin/FilesystemOperation.h"
#include "FilesystemPlugin/LegacyFilesystemImplementation.h"
#include "vekshell/Plugin.h"
#include "VEKFilesystemLib/VEKFILEManager+Protocols.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace vek {

// The "Filesystem" plugin: reads, writes, lists and inspects files in the
// application's sandbox directories through the file library, and downloads
// files into them.
//
// Every file method reads its options first, then gets the file service,
// resolves its path or paths, and hands one FilesystemOperation to a new
// FilesystemOperationExecutor, which does the work and settles the call. A
// failure of an earlier step rejects the call there: later options are not
// read and no file is touched. Handlers run on the bridge's queue for this
// plugin and do their work synchronously there.
class FilesystemPlugin final : public Plugin {
public:
    // Makes the file service; the load hook calls it.
    using ServiceFactory = std::function<std::shared_ptr<const VEKFILEService>()>;

    FilesystemPlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName);
    FilesystemPlugin();
    // A plain plugin whose load hook takes its service from `makeService`
    // (a test's file service, or none to see a plugin without one).
    explicit FilesystemPlugin(ServiceFactory makeService);

    // Makes the file service: a VEKFILEManager over the process's default
    // file manager. Running it again replaces the service with an equal one.
    void load() override;
    // The file service, made by the load hook if there is none yet.
    [[nodiscard]] std::expected<std::shared_ptr<const VEKFILEService>, FilesystemError> getService();

    // Storage needs no permission here: both answer {"publicStorage": "granted"}.
    void checkPermissions(const PluginCallPtr& call) override;
    void requestPermissions(const PluginCallPtr& call) override;

    void readFile(const PluginCallPtr& call);
    void readFileInChunks(const PluginCallPtr& call);
    void writeFile(const PluginCallPtr& call);
    void appendFile(const PluginCallPtr& call);
    void deleteFile(const PluginCallPtr& call);
    void mkdir(const PluginCallPtr& call);
    void rmdir(const PluginCallPtr& call);
    void readdir(const PluginCallPtr& call);
    void stat(const PluginCallPtr& call);
    void getUri(const PluginCallPtr& call);
    void rename(const PluginCallPtr& call);
    void copy(const PluginCallPtr& call);
    void downloadFile(const PluginCallPtr& call);

private:
    // The flows of the methods that work on one path, and on a source and a
    // destination: the builder makes the operation of a URL, or of the source's
    // and the destination's.
    template <class Build>
    void performSinglePathOperation(const PluginCallPtr& call, const Build& operationBuilder);
    template <class Build>
    void performDualPathOperation(const PluginCallPtr& call, const Build& operationBuilder);
    // Makes the file service when there is none yet; false when none can be made.
    [[nodiscard]] bool hasService();
    FilesystemPlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName,
                     ServiceFactory makeService);
    [[nodiscard]] static PluginIdentity identity();
    void exportHandlers();
    // The flow every file method shares: the service, then `resolve` (a member of
    // FilesystemLocationResolver) for the call, then the operation `build` makes of
    // what it resolved.
    template <class Resolve, class Build>
    void perform(const PluginCallPtr& call, Resolve resolve, const Build& build);
    // writeFile and appendFile differ only in the operation they build.
    void writeOrAppend(const PluginCallPtr& call, bool append);

    ServiceFactory makeService_;
    LegacyFilesystemImplementation legacyImplementation_;
    // Written by the load hook, which the bridge runs before it routes calls.
    std::shared_ptr<const VEKFILEService> fileService_;
};

}  // namespace vek
