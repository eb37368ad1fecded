# include <QtWidgets/QWidget> // x
