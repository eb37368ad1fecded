// The include variants the compiler also takes.
#include_next <QWidget>
