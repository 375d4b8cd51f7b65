#pragma once

#include <QString>

// Signs a running program in through its own sign-in window, as a person
// does, on the X server the test runs under (xvfb-run): a click into the
// e-mail field, the address, Tab, the password and Return, typed by xdotool.
// The caller's event loop turns meanwhile, so a fake service living in the
// test's process answers the sign-in. False when xdotool failed or found no
// window within its bound.
bool typeIntoTheSignInWindow(const QString &email, const QString &password);
