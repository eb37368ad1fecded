#include /* a comment
   over two lines */ <QWidget>
