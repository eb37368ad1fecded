%:include <QWidget>
