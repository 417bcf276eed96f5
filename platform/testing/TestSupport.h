// Helpers shared by the Qt-based test suites.
#pragma once

#include <QStringList>

// Messages the default error handler received since the suite started (the
// test main installs a sink that appends here). Tests clear it as they need.
QStringList& TestMessages();
