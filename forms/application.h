// The program's start: the look of the controls and the event loop with the main window.
#ifndef FORMS_APPLICATION_H
#define FORMS_APPLICATION_H

namespace forms {

class Form;

// Sets the look of every control (style and font) for the process. Needs the QApplication.
void enableVisualStyles();

// Shows mainForm and runs the event loop until the main form is closed. Returns the loop's
// exit code: 0 after the main form was closed, 1 after Quit in the error form.
int run(Form& mainForm);

} // namespace forms

#endif
