#pragma once
// One mail recipient: the address and what it receives. The five boxes are the
// bits of MAIL/ENABLE<i>; bits without a box are dropped when read back.
#include <QFrame>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace za {

class TFMailSetup : public QFrame {
    Q_OBJECT
public:
    enum : int { NewLogFile = 1, EveryHour = 2, EveryDay = 4, EveryWeek = 8, EveryMonth = 16 };

    explicit TFMailSetup(QWidget* parent = nullptr);

    void SetAddress(const QString& address);
    QString Address() const;
    void SetFlags(int flags);
    int Flags() const;

    QLabel* Label1;
    QLineEdit* edMailAddress;
    QCheckBox* cbNewLogFile;
    QCheckBox* cbEveryHour;
    QCheckBox* cbEveryDay;
    QCheckBox* cbEveryWeek;
    QCheckBox* cbEveryMonth;
};

} // namespace za
