/* a comment
   over two lines */ #include <QWidget>
