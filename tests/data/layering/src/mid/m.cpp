#include "mid/m.h"
#include <vector>
#include "gone.h"
#include "ui_panel.h"
#include <QtGui>
