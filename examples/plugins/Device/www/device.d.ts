// TypeScript definitions of the Device plugin, on top of the shell's own
// (vekshell.d.ts, installed in <prefix>/share/vekshell/).
import type { VekShell } from './vekshell';

export {};

declare module './vekshell' {
    namespace VekShell {
        interface DeviceInfo {
            /** NAME of the os-release file the "osReleasePath" setting names. */
            osName: string;
            /** VERSION_ID of that file; "" when it has none. */
            osVersion: string;
            /** MemTotal of /proc/meminfo; absent when it cannot be read. */
            memoryBytes?: number;
            /** Seconds since boot; absent when /proc/uptime cannot be read. */
            uptimeSeconds?: number;
        }

        interface ClockTick {
            /** 1 for the first result, `count` for the last. */
            tick: number;
            count: number;
        }

        interface DevicePlugin extends PluginBase {
            /** Rejects with code "UNAVAILABLE" when the os-release file cannot be read. */
            getInfo(): Promise<DeviceInfo>;
            /**
             * Calls back `count` times (1...1000, default 3), `intervalMs` apart (0...60000, default 1000);
             * rejects with code "INVALID_ARGUMENT" for values outside those ranges.
             */
            watchClock(options: { count?: number; intervalMs?: number },
                       callback: CallbackFn<ClockTick>): Promise<string>;
            /** After the last tick; kept for the first listener when none is there yet. */
            addListener(eventName: 'clockStopped', listener: (event: { ticks: number }) => void):
                Promise<ListenerHandle>;
            addListener(eventName: string, listener: (data: any) => void): Promise<ListenerHandle>;
        }

        interface Plugins {
            readonly Device: DevicePlugin;
        }
    }
}
