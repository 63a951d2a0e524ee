// The message channel: the script injected before the page runs, the handler of its
// messages and the router that sends each call to a service or to the command handler.
#include "app/grants.hpp"
#include "shell/shell_internal.hpp"
#include "base/json_messages.hpp"

#include <cstring>
#include <string>

namespace trimlark::shell {

namespace {

// Arguments cross as JSON text so a whole number stays one (u32 arguments refuse 24.5, take 24).
// Calls whose arguments are large go as one POST to the page origin, their long strings raw.
constexpr const char* kBridge = R"JS((function () {
  'use strict';
  if (window.__TRIMLARK__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trimlark;
  var BULK = 256 * 1024;
  var listeners = new Map();
  function unwrap(text) {
    var env = JSON.parse(text);
    if (env.ok) return env.value;
    throw env.error;
  }
  function longStrings(args) {
    var total = 0;
    Object.keys(args).forEach(function (k) { if (typeof args[k] === 'string') total += args[k].length; });
    return total > BULK;
  }
  // The POST body: the small arguments as JSON with the parts' UTF-8 lengths, a line break, then
  // the long strings raw, as bytes written into one buffer kept for the next calls (the fetch
  // copies its body at once). A text body would leave the encoding to WebKit, which takes
  // twice as long, and a Blob body never reaches a custom scheme. Made on the page's thread:
  // handing the text to a worker first copies it whole (a 13 MB project: tens of milliseconds,
  // part of them the page's), and a worker's fetch goes through the page's thread all the same.
  function post(m) {
    var ROOM = 65536;
    var self = post;
    var text = function () {
      var ASCII = /^[\x00-\x7f]*$/;
      var utf8Length = function (s) { return ASCII.test(s) ? s.length : new TextEncoder().encode(s).length; };
      var parts = m.raw.map(function (p) { return [p[0], utf8Length(p[1])]; });
      return JSON.stringify({ cmd: m.cmd, args: m.small, parts: parts }) + '\n' + m.raw.map(function (p) { return p[1]; }).join('');
    };
    var body;
    try {
      var enc = new TextEncoder();
      var fill = function (perChar) {
        var need = ROOM;
        m.raw.forEach(function (p) { need += p[1].length * perChar; });
        if (!self.buffer || self.buffer.length < need) self.buffer = new Uint8Array(need + (need >> 4));
        var buf = self.buffer;
        var at = ROOM;
        var parts = [];
        for (var i = 0; i < m.raw.length; i++) {
          var r = enc.encodeInto(m.raw[i][1], buf.subarray(at));
          if (r.read < m.raw[i][1].length) return null; // not all ASCII: more room
          at += r.written;
          parts.push([m.raw[i][0], r.written]);
        }
        var head = enc.encode(JSON.stringify({ cmd: m.cmd, args: m.small, parts: parts }) + '\n');
        if (head.length > ROOM) throw new RangeError('header too long');
        buf.set(head, ROOM - head.length);
        return buf.subarray(ROOM - head.length, at);
      };
      body = fill(1) || fill(3);
    } catch (e) {
      body = text();
    }
    return fetch('trimlark://localhost/__ipc', { method: 'POST', body: body }).then(function (r) { return r.text(); });
  }
  function bulk(cmd, args) {
    var small = {}, raw = [];
    Object.keys(args).forEach(function (k) {
      var v = args[k];
      if (typeof v === 'string' && v.length > 4096) raw.push([k, v]);
      else small[k] = v;
    });
    return post({ cmd: cmd, small: small, raw: raw }).then(unwrap);
  }
  function invoke(cmd, args) {
    if (args === undefined || args === null) args = {};
    if (!channel) return Promise.reject('host bridge unavailable');
    var plain = typeof args === 'object' && !Array.isArray(args);
    // Megabytes of text skip the quoting JSON would give them.
    var text;
    try {
      if (plain && longStrings(args)) return bulk(String(cmd), args);
      text = JSON.stringify(args);
      if (text !== undefined && text.length > BULK && plain) return bulk(String(cmd), args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    if (text === undefined) text = '{}';
    return channel.postMessage('{"cmd":' + JSON.stringify(String(cmd)) + ',"args":' + text + '}').then(unwrap);
  }
  function listen(event, callback) {
    event = String(event);
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return function unlisten() {
        var m = listeners.get(event);
        if (!m || !m.delete(id)) return;
        invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    });
  }
  function emit(event, payload) {
    var m = listeners.get(event);
    if (!m) return;
    Array.from(m.values()).forEach(function (cb) {
      try { cb(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  // The media server answers only requests that carry this run's key; only our own page gets it.
  var mediaKey = location.protocol === 'trimlark:' && location.host === 'localhost' ? "@MEDIA_KEY@" : '';
  Object.defineProperty(window, '__TRIMLARK__', {
    value: Object.freeze({ invoke: invoke, listen: listen, __emit: emit, mediaKey: mediaKey }),
    writable: false, configurable: false, enumerable: false
  });
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();
)JS";

// Receives the text that invoke posts in the script, checks its outer shape and hands the call to
// Shell::route. The result travels back through answer and reply_envelope to the script's unwrap.
// Returning TRUE tells WebKit the message is handled, though the reply may come later, so the
// malformed case returns it too.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    std::string text;
    // A value that is not a string leaves the text empty, which fails to parse below and is
    // answered as a malformed call.
    if (jsc_value_is_string(value)) {
        gchar* s = jsc_value_to_string(value);
        text = s ? s : "";
        g_free(s);
    }
    // The reply is used after this handler has returned, so it needs a reference of its own; the
    // posted closure releases it.
    webkit_script_message_reply_ref(reply);
    // The answer is made in the message's own context, kept until then: a value from another
    // JavaScript context shares strings with a VM that may go away first, and crashes.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Holds bare pointers, so copying it takes no further reference. The one reference each on
    // reply and context is released by the posted closure, which means every path must call this
    // exactly once: a second call would use released objects, and no call would leak them and
    // leave the page's promise pending.
    auto answer = [reply, context](const Reply& r) {
        // The result is captured by copy because the closure may run after the caller's Reply is
        // gone.
        post_to_main([reply, context, r] {
            std::string env = reply_envelope(r);
            JSCValue* v = jsc_value_new_string(context, env.c_str());
            webkit_script_message_reply_return_value(reply, v);
            // Drops the reference jsc_value_new_string gave us; the context goes after it, since
            // the value was made in that context.
            g_object_unref(v);
            g_object_unref(context);
            webkit_script_message_reply_unref(reply);
        });
    };
    // With exceptions switched off, bad JSON yields a discarded value instead of throwing through
    // the C code that emits the signal. The tests below run in order: the object check must come
    // before the lookup of "cmd", and the string check before get.
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        answer(Reply::fail("malformed call"));
        return TRUE;
    }
    std::string name = message["cmd"].get<std::string>();
    // A call without "args" gets an empty object. Arguments that are present pass on whatever
    // their JSON type, so an array or a number reaches route as it is.
    Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
    shell.route(name, std::move(args), answer);
    return TRUE;
}

} // namespace

// Fills the media key into the script text. The mark includes its quotes because dump writes its
// own and escapes the content: a key a"b becomes "a\"b", still one JavaScript literal. The mark
// must stay in kBridge exactly as spelled here; if find missed it, replace would throw
// std::out_of_range.
std::string bridge_script(const std::string& media_key) {
    std::string script = kBridge;
    const std::string mark = "\"@MEDIA_KEY@\"";
    script.replace(script.find(mark), mark.size(), Json(media_key).dump());
    return script;
}

// Builds the text that unwrap parses in the page. The two cases treat the body differently: on
// success it is already JSON and is pasted in unparsed, so [1,2] gives {"ok":true,"value":[1,2]}
// and an empty body gives null. A body that is not valid JSON would make JSON.parse throw in the
// page. On failure the body is plain text and is quoted as a JSON string.
std::string reply_envelope(const Reply& reply) {
    if (reply.ok) return "{\"ok\":true,\"value\":" + (reply.body.empty() ? std::string("null") : reply.body) + "}";
    OrderedJson j;
    j["ok"] = false;
    j["error"] = reply.body;
    // Invalid UTF-8 in an error text becomes replacement characters; the default handler would
    // throw here and the call would go unanswered.
    return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Connects the page to on_message, and has to run before the page loads, because the script goes
// in at document start. The signal keeps the address of shell, so the Shell must stay in place for
// as long as the content manager can deliver messages.
void install_bridge(Shell& shell) {
    // Top frame only, so embedded frames get no __TRIMLARK__ object. The null lists put no limit
    // on addresses, which is why the script itself checks location before it exposes the media
    // key.
    WebKitUserScript* script = webkit_user_script_new(bridge_script(shell.options.media_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(shell.content_manager, script);
    // The content manager holds its own reference by now.
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive without a receiver. The
    // signal's detail, the registered name and the messageHandlers property read in the script
    // must all be the same word.
    g_signal_connect(shell.content_manager, "script-message-with-reply-received::trimlark", G_CALLBACK(on_message),
                     &shell);
    // The null world name means the page's default script world, where the injected script runs.
    webkit_user_content_manager_register_script_message_handler_with_reply(shell.content_manager, "trimlark", nullptr);
}

// Sends a call one of two ways: names starting with "plugin:" go to call_service after the depth
// and permission checks, all others to the handler with their arguments unchecked here. A handler
// that returns false is taken not to know the command and must not have answered, because the
// failure is then sent from here and respond may run only once.
void Shell::route(const std::string& name, Json args, Responder respond) {
    // Only our own page reaches the host.
    if (!page_is_ours()) {
        respond(Reply::fail(app::not_allowed_text(name)));
        return;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("plugin:", 0) == 0) {
        // Comes before the permission check, so a call that fails both is told about the depth.
        if (auto key = too_deep_key(args)) {
            respond(Reply::fail("invalid args `" + *key + "` for command `" + name + "`: " + kTooDeepText));
            return;
        }
        // The context can be fixed as Local because foreign pages were turned away above.
        if (!context.permissions.allows(name, context.main_window().label, app::ExecutionContext::Local)) {
            respond(Reply::fail(app::not_allowed_text(name)));
            return;
        }
        // An exception becomes a failed reply, so the page's promise is rejected and nothing
        // unwinds into the C signal code. This relies on a service throwing only before it has
        // answered.
        try {
            call_service(name, args, respond);
        } catch (const std::exception& e) {
            respond(Reply::fail(e.what()));
        }
        return;
    }
    // Answers of commands may come from worker threads; the responders post to the main thread.
    if (!handler || !handler(name, std::move(args), respond, managed)) respond(Reply::fail("Command " + name + " not found"));
}

} // namespace trimlark::shell
