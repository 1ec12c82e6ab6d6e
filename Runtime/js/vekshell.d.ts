// TypeScript definitions of the page-side API of VEK Shell: `window.VekShell`,
// given to the application's own page by the bridge client
// (vekshell-bridge.js). See docs/javascript.md.

export {};

declare global {
    interface Window {
        readonly VekShell: VekShell.Api;
    }
    const VekShell: VekShell.Api;
}

export declare namespace VekShell {
    /** What every rejection is: an `Error` with the native side's message. */
    interface PluginError extends Error {
        /** Absent when the native side gave none; "UNIMPLEMENTED" for unknown methods and plugins. */
        code?: string;
        /** Present when the native side attached data. */
        data?: Record<string, unknown>;
    }

    interface ListenerHandle {
        remove(): Promise<void>;
    }

    /** Called once per result of a "callback" method; the last call has an error or the last result. */
    type CallbackFn<T> = (result: T | undefined, error?: PluginError) => void;

    /** The methods every plugin object has, besides those of its method table. */
    interface PluginBase {
        addListener(eventName: string, listener: (data: any) => void): Promise<ListenerHandle>;
        removeAllListeners(): Promise<void>;
    }

    interface Api {
        readonly platform: 'linux';
        readonly plugins: Plugins;
        /** Calls any method of any plugin by name; unknown ones reject with code "UNIMPLEMENTED". */
        call<T = unknown>(plugin: string, method: string, options?: Record<string, unknown> | null): Promise<T>;
        isPluginAvailable(plugin: string): boolean;
        /**
         * The shell's own events. 'urlOpen' comes once for each URL the app is opened with (its
         * command line, a second start, its urlScheme); URLs that came before the first listener
         * wait for it.
         */
        addListener(eventName: 'urlOpen', listener: (event: { url: string }) => void): Promise<ListenerHandle>;
        addListener(eventName: string, listener: (data: any) => void): Promise<ListenerHandle>;
        removeAllListeners(): Promise<void>;
    }

    interface Plugins {
        readonly Filesystem: FilesystemPlugin;
        readonly PushNotifications: PushNotificationsPlugin;
        readonly Share: SharePlugin;
        readonly [name: string]: PluginBase | undefined;
    }

    // --- Share -------------------------------------------------------------

    interface ShareOptions {
        /** Shared as a text item (an empty string counts). */
        text?: string;
        /** Shared as a URL item when it parses as a URL. */
        url?: string;
        /** The subject (e-mail subject); never an item itself. */
        title?: string;
        /** File URLs; elements that are not strings or do not parse are skipped. */
        files?: string[];
    }

    interface ShareResult {
        /** The chosen target, e.g. "dev.vekshell.share.copy"; "" when the platform names none. */
        activityType: string;
    }

    /**
     * Rejections (message only, no code): "Must provide at least url, text or files",
     * "Can't share while sharing is in progress", "Error sharing item", "Share canceled",
     * "Can't share: no view to present the share sheet from".
     */
    interface SharePlugin extends PluginBase {
        canShare(options?: Record<string, unknown>): Promise<{ value: true }>;
        share(options: ShareOptions): Promise<ShareResult>;
    }

    // --- Filesystem --------------------------------------------------------

    /** Exact and case-sensitive; any other string means DOCUMENTS, an empty or absent one a raw path or URL. */
    type Directory =
        | 'DOCUMENTS' | 'DATA' | 'EXTERNAL' | 'EXTERNAL_CACHE' | 'EXTERNAL_STORAGE'
        | 'CACHE' | 'LIBRARY' | 'LIBRARY_NO_CLOUD' | 'TEMPORARY';

    /** "ascii", "utf16", any other string UTF-8; absent: bytes as Base64. */
    type Encoding = 'utf8' | 'ascii' | 'utf16' | string;

    interface PathOptions {
        path: string;
        directory?: Directory | string;
    }

    interface ReadFileOptions extends PathOptions {
        encoding?: Encoding;
        /** First byte to read; 0 by default. */
        offset?: number;
        /** Bytes to read; -1 (the default) to the end. */
        length?: number;
    }

    interface ReadFileInChunksOptions extends ReadFileOptions {
        /** Bytes per piece (adjusted to a multiple of 3 for Base64). */
        chunkSize: number;
    }

    interface WriteFileOptions extends PathOptions {
        /** Text, or without "encoding" Base64 text or a data URL. */
        data: string;
        encoding?: Encoding;
        /** Create missing parent folders; false by default. */
        recursive?: boolean;
    }

    interface DirectoryOptions extends PathOptions {
        recursive?: boolean;
    }

    interface CopyOptions {
        from: string;
        to: string;
        directory?: Directory | string;
        /** Defaults to "directory"; a name outside the table also means "directory". */
        toDirectory?: Directory | string;
    }

    interface FileInfo {
        name: string;
        type: 'file' | 'directory';
        size: number;
        /** Milliseconds since 1970. */
        ctime: number;
        mtime: number;
        /** A file:// URL. */
        uri: string;
    }

    interface DownloadFileOptions {
        url: string;
        path: string;
        /** "CACHE", "LIBRARY"; anything else the documents folder. Default "DOCUMENTS". */
        directory?: string;
        method?: string;
        headers?: Record<string, string>;
        params?: Record<string, string | string[]>;
        /** Milliseconds. */
        connectTimeout?: number;
        readTimeout?: number;
        /** Send "progress" events while the transfer runs. */
        progress?: boolean;
        data?: unknown;
    }

    interface ProgressEvent {
        url: string;
        bytes: number;
        /** 0 when unknown. */
        contentLength: number;
    }

    /** Rejections carry codes "KV-PLUG-FILE-0004" to "KV-PLUG-FILE-0013"; downloadFile's "DOWNLOAD". */
    interface FilesystemPlugin extends PluginBase {
        readFile(options: ReadFileOptions): Promise<{ data: string }>;
        /** Resolves with the call id; `callback` gets {data: piece} per piece, then {data: ""}. */
        readFileInChunks(options: ReadFileInChunksOptions, callback: CallbackFn<{ data: string }>): Promise<string>;
        writeFile(options: WriteFileOptions): Promise<{ uri: string }>;
        appendFile(options: WriteFileOptions): Promise<void>;
        deleteFile(options: PathOptions): Promise<void>;
        mkdir(options: DirectoryOptions): Promise<void>;
        rmdir(options: DirectoryOptions): Promise<void>;
        readdir(options: PathOptions): Promise<{ files: FileInfo[] }>;
        getUri(options: PathOptions): Promise<{ uri: string }>;
        stat(options: PathOptions): Promise<FileInfo>;
        rename(options: CopyOptions): Promise<void>;
        copy(options: CopyOptions): Promise<{ uri: string }>;
        checkPermissions(options?: Record<string, unknown>): Promise<{ publicStorage: 'granted' }>;
        requestPermissions(options?: Record<string, unknown>): Promise<{ publicStorage: 'granted' }>;
        downloadFile(options: DownloadFileOptions): Promise<{ path: string }>;
        addListener(eventName: 'progress', listener: (event: ProgressEvent) => void): Promise<ListenerHandle>;
        addListener(eventName: string, listener: (data: any) => void): Promise<ListenerHandle>;
    }

    // --- PushNotifications -------------------------------------------------

    type PermissionState = 'granted' | 'denied' | 'prompt';

    interface Notification {
        id: string;
        title: string;
        subtitle: string;
        /** 1 when the notification carries no badge. */
        badge: number;
        body: string;
        data: Record<string, unknown>;
    }

    interface ActionPerformed {
        /** "tap", "dismiss", or the application's own action id. */
        actionId: string;
        inputValue?: string;
        notification: Notification;
    }

    interface PushNotificationsPlugin extends PluginBase {
        register(options?: Record<string, unknown>): Promise<void>;
        unregister(options?: Record<string, unknown>): Promise<void>;
        checkPermissions(options?: Record<string, unknown>): Promise<{ receive: PermissionState }>;
        requestPermissions(options?: Record<string, unknown>): Promise<{ receive: PermissionState }>;
        getDeliveredNotifications(options?: Record<string, unknown>): Promise<{ notifications: Notification[] }>;
        removeDeliveredNotifications(options: { notifications: Array<{ id: string }> }): Promise<void>;
        removeAllDeliveredNotifications(options?: Record<string, unknown>): Promise<void>;
        /** Reject as unimplemented. */
        createChannel(options?: Record<string, unknown>): Promise<never>;
        listChannels(options?: Record<string, unknown>): Promise<never>;
        deleteChannel(options?: Record<string, unknown>): Promise<never>;
        addListener(eventName: 'registration', listener: (event: { value: string }) => void): Promise<ListenerHandle>;
        addListener(eventName: 'registrationError', listener: (event: { error: string }) => void): Promise<ListenerHandle>;
        addListener(eventName: 'pushNotificationReceived', listener: (notification: Notification) => void): Promise<ListenerHandle>;
        addListener(eventName: 'pushNotificationActionPerformed', listener: (action: ActionPerformed) => void): Promise<ListenerHandle>;
        addListener(eventName: string, listener: (data: any) => void): Promise<ListenerHandle>;
    }
}
