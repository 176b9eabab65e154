// The controls of the program's forms and the helpers that place them.
//
// Controls are Qt widgets placed at pixel bounds inside their parent's client area:
//
//     auto* button1 = forms::addControl<forms::Button>(groupBox1, "button1", 528, 67, 75, 23);
//     forms::setText(button1, text(1001));
//
// Texts are UTF-8 (std::string_view) through forms::setText/forms::text, which know every
// control kind (a form's text is its title). Events are Qt signals, connected through
// forms::connect (handlers.h) so that an exception in a handler is caught.
#ifndef FORMS_CONTROLS_H
#define FORMS_CONTROLS_H

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <any>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// A push button. Enter clicks it while it has the focus; otherwise the form's accept button
// answers Enter.
class Button : public QPushButton {
public:
    explicit Button(QWidget* parent = nullptr);
};

// A label of plain text. With autoSize it takes the size of its text whenever forms::setText
// sets the text (and when autoSize is switched on); otherwise it keeps its bounds.
class Label : public QLabel {
public:
    explicit Label(QWidget* parent = nullptr);
    void setAutoSize(bool autoSize);
    bool autoSize() const { return autoSize_; }
    void setForeColor(const QColor& color);

private:
    bool autoSize_ = false;
};

// A single-line text box: Qt's line edit (setReadOnly, setMaxLength, signal textChanged, which
// is raised for the program's own changes too, also from inside a textChanged handler).
using TextBox = QLineEdit;

// A check box; its clicked signal comes after the check state has changed.
using CheckBox = QCheckBox;

// A group box; disabling it disables everything inside it, and the contents keep their values.
using GroupBox = QGroupBox;

// A drop-down list: the user chooses one entry, no free text. Each entry shows a text and may
// carry an object (any copyable value) that the program reads back, e.g. a Period.
// Signal currentIndexChanged is raised for the program's own selection too.
class ComboBox : public QComboBox {
public:
    explicit ComboBox(QWidget* parent = nullptr);
    void addEntry(std::string_view text, std::any object = {});
    const std::any& object(int index) const;
    // The object of the selected entry when it holds a T, else nullptr.
    template <class T>
    const T* selectedObject() const
    {
        const int index = currentIndex();
        if (index < 0 || static_cast<size_t>(index) >= objects_.size())
            return nullptr;
        return std::any_cast<T>(&objects_[static_cast<size_t>(index)]);
    }
    void clearEntries();

private:
    std::vector<std::any> objects_;
};

// Sets the text of a control: a label (resized when it sizes itself), a button or check box, a
// group box's caption, a text box's contents, or a form's title.
void setText(QWidget* control, std::string_view text);
std::string text(const QWidget* control);

// Puts control into parent at x, y (parent's client area) with the given size, names it and
// shows it with its parent. When the parent's form already has its window, the control's
// creation hooks run at once.
void place(QWidget* control, QWidget* parent, const char* name, int x, int y, int width, int height);

template <class Control>
Control* addControl(QWidget* parent, const char* name, int x, int y, int width, int height)
{
    auto* control = new Control(parent);
    place(control, parent, name, x, y, width, height);
    return control;
}

} // namespace forms

#endif
