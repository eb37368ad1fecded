// An absolute path into a higher layer.
#include "@FIXTURE_ROOT@/app/MainWindow.h"
