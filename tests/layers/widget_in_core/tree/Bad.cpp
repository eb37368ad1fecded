// Fixture for the layer check: a core file that wants a widget.
#include <QString>
#include <QWidget>
