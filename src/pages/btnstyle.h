#pragma once
// The teal push-button look of the DTC page, also worn by "Check Update"; flat
// and grey while disabled.
#include <QString>

namespace diag {
extern const QString btnstyle;
}
