// Event handlers run inside a guard: an exception that escapes a handler is shown in the error
// form ("&Continue" goes on, "&Quit" ends the program's event loop with exit code 1) and never
// unwinds through Qt's event loop.
//
//     forms::connect(button1, &QPushButton::clicked, this, &Explorer::onOpenClick);
//     forms::connect(textBox1, &QLineEdit::textChanged, this, &Editor::onPriceTextChanged);
//
// A handler is a member function taking nothing, or taking the sender (one handler can then
// serve several like controls). The signal's own arguments are not passed on.
#ifndef FORMS_HANDLERS_H
#define FORMS_HANDLERS_H

#include <QObject>

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace forms {

// The full text of an exception: its type and its message ("std::runtime_error: disk full").
std::string exceptionText(std::exception_ptr error);

// Shows the error form for error; returns true for Continue. Quit also ends the event loop.
bool showErrorForm(std::exception_ptr error);

template <class Function>
void guard(Function&& function) noexcept
{
    try {
        std::forward<Function>(function)();
    } catch (...) {
        try {
            showErrorForm(std::current_exception());
        } catch (...) {
            // Nothing is left that could show it.
        }
    }
}

template <class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection connect(Sender* sender, Signal signal, Receiver* receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver, [sender, receiver, handler] {
        guard([&] {
            if constexpr (std::is_invocable_v<Handler, Receiver*, Sender*>)
                std::invoke(handler, receiver, sender);
            else
                std::invoke(handler, receiver);
        });
    });
}

} // namespace forms

#endif
