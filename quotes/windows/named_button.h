// A push button with the object name tests and the form state find it by.
#pragma once

#include <QPushButton>

inline QPushButton* NamedButton(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}
