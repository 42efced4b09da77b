#include "app/shell/web_context.hpp"

#include <initializer_list>

#include "app/shell/downloads.hpp"
#include "app/shell/navigation_guard.hpp"
#include "app/shell/page_assets.hpp"

namespace qv::shell {

namespace {

gchar* app_folder(const gchar* base) { return g_build_filename(base, "quorvik", nullptr); }

}  // namespace

WebParts create_web_parts(const WebOptions& options) {
    WebParts parts;

    // localStorage (profiles, templates) lives here and survives restarts.
    gchar* data_dir = app_folder(g_get_user_data_dir());
    gchar* cache_dir = app_folder(g_get_user_cache_dir());
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                     "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);

    parts.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(parts.context, TRUE);
    // One page, no history to keep: the smallest cache model.
    webkit_web_context_set_cache_model(parts.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(parts.context, FALSE);
    register_page_scheme(parts.context);
    store_downloads_in_user_folder(parts.context);

    parts.content = webkit_user_content_manager_new();

    parts.settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(parts.settings, options.developer_extras);
    // Off: what a local single-page app never uses. No pop-ups, WebGL, media, gestures,
    // history to keep pages for, audio, calls, capture, streamed or protected media,
    // other sites to patch for, or WebSQL.
    for (auto* turn_off : {webkit_settings_set_javascript_can_open_windows_automatically, webkit_settings_set_enable_webgl,
                           webkit_settings_set_enable_media, webkit_settings_set_enable_back_forward_navigation_gestures,
                           webkit_settings_set_enable_page_cache, webkit_settings_set_enable_webaudio,
                           webkit_settings_set_enable_webrtc, webkit_settings_set_enable_media_stream,
                           webkit_settings_set_enable_mediasource, webkit_settings_set_enable_encrypted_media,
                           webkit_settings_set_enable_site_specific_quirks, webkit_settings_set_enable_html5_database}) {
        turn_off(parts.settings, FALSE);
    }
    if (!options.hardware_acceleration) {
        // Software rendering: the web process loads no GL stack and composites nothing.
        // Under Xvfb, with the settings above, it took the tree from 507 to 400 MiB RSS
        // and first paint from 2.98 to 1.70 s (bench/window/product.sh, one busy run);
        // a minimal page gains 77 MiB and a fifth. WebDriver screenshots do not always
        // complete with it, so the test build keeps the engine's default unless told.
        webkit_settings_set_hardware_acceleration_policy(parts.settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return parts;
}

WebKitWebView* create_page_view(const WebParts& parts, bool controlled_by_automation) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context,
                                              "user-content-manager", parts.content, "settings", parts.settings,
                                              "is-controlled-by-automation", static_cast<gboolean>(controlled_by_automation), nullptr));
    guard_navigation(view);
    return view;
}

}  // namespace qv::shell
