// The person who finishes a dialog or answers a box that the arguments leave open
// (kvx -i): a user interface that says whether they cancelled one.
#pragma once

#include "win16/ui.h"

class Person : public win16::Ui {
public:
    // Whether, since it was opened, the person ended a dialog or a box by cancelling it.
    virtual bool cancelled() const = 0;
};
