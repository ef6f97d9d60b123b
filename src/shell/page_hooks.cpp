#include "shell/shell_impl.h"

namespace orvane::shell {

void Shell::Impl::hook_page(PageWindow& window, WindowDefinition const& definition)
{
    window.allow_navigation = definition.allow_navigation;
    window.on_load = definition.on_load;
    window.print_to_pdf = definition.print_to_pdf;
    window.on_print_cancelled = definition.on_print_cancelled;
    if (!definition.init_script.empty()) {
        auto* script = webkit_user_script_new(definition.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(window.content_manager, script);
        webkit_user_script_unref(script);
    }
    if (window.allow_navigation)
        g_signal_connect(window.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &window);
    g_signal_connect(window.view, "print", G_CALLBACK(&Impl::on_print), &window);
}

gboolean Shell::Impl::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    // A page that asks for a window of its own gets none.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A copy: the handler may act on the window.
    auto allow = window->allow_navigation;
    if (allow(uri ? uri : ""))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean Shell::Impl::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    auto const target = window->print_to_pdf ? window->print_to_pdf() : std::nullopt;
    if (!target) {
        // The dialog, as WebKit would show it, so that a cancel is heard of:
        // the page's print events come only with a print.
        auto const response = webkit_print_operation_run_dialog(operation, GTK_WINDOW(window->window));
        if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL && window->on_print_cancelled) {
            auto cancelled = window->on_print_cancelled;
            queue_on_main(std::move(cancelled));
        }
        return TRUE;
    }
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup.get(), a4);
    gtk_paper_size_free(a4);
    // The page lays out its own spacing (its @page margin is 0), as a print
    // dialog's borderless page would.
    for (auto set : { gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
             gtk_page_setup_set_right_margin })
        set(setup.get(), 0, GTK_UNIT_MM);
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_set_page_setup(operation, setup.get());
    webkit_print_operation_print(operation);
    return TRUE;
}

}
