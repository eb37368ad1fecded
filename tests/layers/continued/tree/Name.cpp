// A directive continued on the next line.
#include \
    <QWidget>
