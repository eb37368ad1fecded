#import <QWidget>
