// A path relative to the including file that climbs into a higher layer.
#include "../app/MainWindow.h"
