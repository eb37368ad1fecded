// A lower layer that reaches up with an angle include.
#include <app/MainWindow.h>
