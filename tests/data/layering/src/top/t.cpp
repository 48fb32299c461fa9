#include "extra/e.h"
#include <QtWidgets/QWidget>
