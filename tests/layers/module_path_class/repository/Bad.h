// A widget header named by module and class.
#include <QtWidgets/QPushButton>
