#include "ui/Widgets.h"
#include "tree/Own.h"
#include "../ui/Widgets.h"
