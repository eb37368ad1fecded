#inc\
lude <QWidget>
