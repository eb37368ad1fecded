/* a */ #include <QWidget>
