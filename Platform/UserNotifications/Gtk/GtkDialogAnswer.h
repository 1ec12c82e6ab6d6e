#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vek {

// Answers a question put in `dialog` exactly once: with what `read` makes of the
// response the user chose (read before the dialog is destroyed), or with no value when
// the dialog goes away some other way (closed, or destroyed with its window).
template <class Value>
void answerDialogOnce(GtkWidget* dialog, std::function<void(std::optional<Value>)> answer,
                      std::function<std::optional<Value>(gint response)> read)
{
    struct Held {
        std::function<void(std::optional<Value>)> answer;
        std::function<std::optional<Value>(gint)> read;
    };
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            auto* held = static_cast<Held*>(data);
            auto pending = std::move(held->answer);
            held->answer = nullptr;
            std::optional<Value> value = held->read(response);
            gtk_widget_destroy(GTK_WIDGET(self));
            pending(std::move(value));
        }),
        new Held{std::move(answer), std::move(read)},
        +[](gpointer data, GClosure*) {
            std::unique_ptr<Held> held(static_cast<Held*>(data));
            if (held->answer) {
                held->answer(std::nullopt);
            }
        },
        G_CONNECT_DEFAULT);
}

}  // namespace vek
