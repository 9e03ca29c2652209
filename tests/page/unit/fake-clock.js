// Timers that run only when a test moves the clock, for the bridge's injectable `timers` option.
"use strict";

function createFakeClock ()
{
    const timers = new Map();
    let now = 0;
    let nextId = 1;

    return {
        get now () { return now; },

        setTimeout (callback, delay)
        {
            const id = nextId++;
            timers.set (id, { id, at: now + Math.max (0, delay || 0), callback });
            return id;
        },

        clearTimeout (id)
        {
            timers.delete (id);
        },

        // Runs every timer that falls due on the way, in time order (then in order of creation).
        advance (milliseconds)
        {
            const target = now + milliseconds;

            for (;;)
            {
                let next = null;

                for (const timer of timers.values())
                    if (timer.at <= target && (next === null || timer.at < next.at || (timer.at === next.at && timer.id < next.id)))
                        next = timer;

                if (next === null)
                    break;

                timers.delete (next.id);
                now = next.at;
                next.callback();
            }

            now = target;
        },

        get pendingCount () { return timers.size; }
    };
}

module.exports = { createFakeClock };
