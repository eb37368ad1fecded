// QtCore has QString, not this spelling: the name is compared case for case.
#include <Qstring>
