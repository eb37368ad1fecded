// A header named through a macro.
#define WIDGET_HEADER <QWidget>
#include WIDGET_HEADER
