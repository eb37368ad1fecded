// Comments within or before the directive stand for a blank.
#/* a */include <QWidget>
