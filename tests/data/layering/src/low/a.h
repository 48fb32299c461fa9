#pragma once
#include "mid/m.h"
#include <QtWidgets/QWidget>
#include <QWidget>
