// How the page talks to the back end. This is the only module that knows the wire:
// commands go out as one JSON text through the window's "quorvik" message handler and
// come back as a JSON envelope; events arrive in batches through a global function
// that the window calls. Everything else in the page reaches it as the BackEnd of ./wire.

import { errorText } from './shared/errorText';

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

/** One event as the window hands it over: [name, payload]. */
export type WireEvent = readonly [string, unknown];

/** Sends one call to the back end; resolves with the raw reply. */
export type PostFn = (message: string) => Promise<unknown>;

export interface Bridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
  /** Called by the window with every event buffered since the last batch, in order. */
  deliver(batch: readonly WireEvent[]): void;
}

// Global names shared with the window shell (app/shell); change both sides together.
export const DELIVER_GLOBAL = '__quorvikDeliver';
export const MESSAGE_HANDLER = 'quorvik';
export const FILES_HANDLER = 'quorvikFiles';
export const WINDOW_HANDLER = 'quorvikWindow';
/** Called by the window when it is asked to close; answers "close" or "asking". */
export const CLOSE_HOOK_GLOBAL = '__quorvikCloseRequested';
export const NO_WINDOW = 'The window is not available';
export const NO_FILE_CHOOSER = 'The file chooser is not available';

export const NO_BACK_END = 'The back end is not available';
export const MALFORMED_REPLY = 'Malformed reply from the back end';

export type Reply = { ok: true; value: unknown } | { ok: false; error: string };

/**
 * The window answers every call with the text of {"ok": result} or {"err": "text"}.
 * Anything else is reported as a failed call rather than trusted.
 */
export function decodeReply(raw: unknown): Reply {
  if (typeof raw !== 'string') return { ok: false, error: MALFORMED_REPLY };
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return { ok: false, error: MALFORMED_REPLY };
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    return { ok: false, error: MALFORMED_REPLY };
  }
  const envelope = parsed as Record<string, unknown>;
  if ('ok' in envelope) return { ok: true, value: envelope.ok };
  if (typeof envelope.err === 'string') return { ok: false, error: envelope.err };
  return { ok: false, error: MALFORMED_REPLY };
}

export function createBridge(post: PostFn | null): Bridge {
  const handlers = new Map<string, EventHandler[]>();

  return {
    // Rejects with the error text itself (a string), which is what views show.
    async invoke(name, args = {}) {
      if (!post) throw NO_BACK_END;
      let raw: unknown;
      try {
        raw = await post(JSON.stringify({ cmd: name, args }));
      } catch (e) {
        throw errorText(e);
      }
      const reply = decodeReply(raw);
      if (reply.ok) return reply.value;
      throw reply.error;
    },

    listen(event, handler) {
      const list = handlers.get(event) ?? [];
      // A wrapper per subscription, so the same function subscribed twice unsubscribes once.
      const entry: EventHandler = (payload) => handler(payload);
      list.push(entry);
      handlers.set(event, list);
      return () => {
        const current = handlers.get(event);
        if (!current) return;
        const i = current.indexOf(entry);
        if (i >= 0) current.splice(i, 1);
        if (current.length === 0) handlers.delete(event);
      };
    },

    deliver(batch) {
      for (const item of batch) {
        if (!Array.isArray(item) || typeof item[0] !== 'string') continue;
        const list = handlers.get(item[0]);
        if (!list) continue;
        // A copy: handlers that unsubscribe (or subscribe) while running don't skip others.
        for (const handler of list.slice()) {
          try {
            handler(item[1]);
          } catch (e) {
            // One broken view must not stop the rest of the batch.
            console.error(`listener for ${item[0]} failed:`, e);
          }
        }
      }
    },
  };
}

interface WebKitMessageHandlers {
  [name: string]: { postMessage(message: string): Promise<unknown> } | undefined;
}

function nativePost(name: string): PostFn | null {
  const w = globalThis as { webkit?: { messageHandlers?: WebKitMessageHandlers } };
  const handler = w.webkit?.messageHandlers?.[name];
  return handler ? (message) => handler.postMessage(message) : null;
}

/** A file request's answer: null (cancelled) or an object with a text `path` and `shown`. */
function chosen<T>(value: unknown): T | null {
  if (value === null) return null;
  const v = value as Record<string, unknown> | undefined;
  if (!v || typeof v.path !== 'string' || typeof v.shown !== 'string') throw MALFORMED_REPLY;
  return v as T;
}

/** One JSON request on a handler of the window's own, answered {"ok": value} or {"err": text}. */
function requester(post: PostFn | null, missing: string) {
  return async (message: Record<string, unknown>): Promise<unknown> => {
    if (!post) throw missing;
    let raw: unknown;
    try {
      raw = await post(JSON.stringify(message));
    } catch (e) {
      throw errorText(e);
    }
    const reply = decodeReply(raw);
    if (!reply.ok) throw reply.error;
    return reply.value;
  };
}

/** The window's file requests, on their own message handler (app/shell/file_requests.hpp). */
export function createFiles(post: PostFn | null) {
  const request = requester(post, NO_FILE_CHOOSER);
  return {
    async save(title: string, name: string, content: string, base64 = false) {
      return chosen<{ path: string; shown: string }>(await request({ op: 'save', title, name, content, base64 }));
    },
    async open(title: string) {
      const got = chosen<{ path: string; shown: string; text: string }>(await request({ op: 'open', title }));
      if (got && typeof got.text !== 'string') throw MALFORMED_REPLY;
      return got;
    },
    async choose(title: string, name: string) {
      return chosen<{ path: string; shown: string }>(await request({ op: 'choose', title, name }));
    },
    async saveTo(path: string, content: string) {
      const saved = chosen<{ path: string; shown: string }>(await request({ op: 'save_to', path, content }));
      if (!saved) throw MALFORMED_REPLY;
      return saved;
    },
  };
}

/** The window's own requests (app/shell/close_request.hpp). */
export function createWindowControl(post: PostFn | null) {
  const request = requester(post, NO_WINDOW);
  return {
    async close() {
      await request({ op: 'close' });
    },
    async quit() {
      await request({ op: 'quit' });
    },
  };
}

/** Lets the window ask the page before it closes. */
export function installCloseHook(requested: () => Promise<'close' | 'asking'>): void {
  (globalThis as Record<string, unknown>)[CLOSE_HOOK_GLOBAL] = requested;
}

/** The window's bridge: calls through its message handler, events through the deliver global. */
export function connectBridge(): Bridge & { files: ReturnType<typeof createFiles>; window: ReturnType<typeof createWindowControl> } {
  const bridge = createBridge(nativePost(MESSAGE_HANDLER));
  (globalThis as Record<string, unknown>)[DELIVER_GLOBAL] = bridge.deliver;
  return { ...bridge, files: createFiles(nativePost(FILES_HANDLER)), window: createWindowControl(nativePost(WINDOW_HANDLER)) };
}
