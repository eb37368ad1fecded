// Blanks and tabs inside the directive, and a comment after it.
#  include <QWidget>
