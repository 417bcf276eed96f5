#include "Print_demo_form.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("You know you've been working too hard when you can smell your own trousers"));
    setGeometry(164, 111, 676, 451);
}

TForm1::~TForm1() = default;
