// A Qt widget header in quotes.
#include "QWidget"
