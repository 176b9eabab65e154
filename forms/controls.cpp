/*
 * Wraps Qt widgets with the defaults the forms rely on, and adds helpers that read or set the text
 * of any kind of control and place a control in its parent. ComboBox keeps one std::any per item
 * in objects_, indexed like the items.
 */
#include "controls.h"

#include "form.h"
#include "text.h"

namespace forms {

Button::Button(QWidget* parent) : QPushButton(parent)
{
    // Keeps a focused button from becoming the dialog's default, so Enter does not press it.
    setAutoDefault(false);
}

Label::Label(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void Label::setAutoSize(bool autoSize)
{
    // Stored so that setText can re-fit the label after each text change.
    autoSize_ = autoSize;
    if (autoSize)
        adjustSize();
}

void Label::setForeColor(const QColor& color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
}

void ComboBox::addEntry(std::string_view text, std::any object)
{
    // Aligns objects_ with the items first: items added without addEntry get empty objects and
    // extra objects are dropped, so the new object lands at the new item's index.
    objects_.resize(static_cast<size_t>(count()));
    objects_.push_back(std::move(object));
    addItem(qstr(text));
}

const std::any& ComboBox::object(int index) const
{
    // Out-of-range indexes, including -1 for no selection, get this empty object, which outlives
    // the returned reference.
    static const std::any none;
    if (index < 0 || static_cast<size_t>(index) >= objects_.size())
        return none;
    return objects_[static_cast<size_t>(index)];
}

void ComboBox::clearEntries()
{
    clear();
    objects_.clear();
}

void setText(QWidget* control, std::string_view text)
{
    const QString value = qstr(text);
    // Checked in this order; a control of none of these kinds that is not a window keeps its text.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(value);
        if (auto* own = dynamic_cast<Label*>(label); own != nullptr && own->autoSize())
            own->adjustSize();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
    } else if (control->isWindow()) {
        control->setWindowTitle(value);
    }
}

std::string text(const QWidget* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control))
        return utf8(label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return utf8(button->text());
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return utf8(group->title());
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return utf8(edit->text());
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return utf8(combo->currentText());
    if (control->isWindow())
        return utf8(control->windowTitle());
    return {};
}

void place(QWidget* control, QWidget* parent, const char* name, int x, int y, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    if (control->parentWidget() != parent)
        control->setParent(parent);
    control->setGeometry(x, y, width, height);
    // A control hidden by an explicit hide() stays hidden; other controls are shown here only when
    // the parent is already visible, since a hidden parent shows them along with itself.
    const bool hiddenOnPurpose =
        control->testAttribute(Qt::WA_WState_ExplicitShowHide) && control->isHidden();
    if (parent != nullptr && parent->isVisible() && !hiddenOnPurpose)
        control->show();
    notifyHandleCreated(control);
}

} // namespace forms
