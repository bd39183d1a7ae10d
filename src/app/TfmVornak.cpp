#include "app/TfmVornak.h"

#include "app/LpuGridModel.h"
#include "joint/BatchUpload.h"
#include "joint/InogCheck.h"
#include "joint/JointReport.h"
#include "reception/RunContext.h"
#include "reception/RunStart.h"
#include "app/TfmProp.h"
#include "app/WorkbookView.h"
#include "common/AppState.h"
#include "common/Operator.h"
#include "common/Version.h"
#include "data/DataModule.h"
#include "data/Firebird.h"
#include "platform/codepage/Codepage.h"
#include "platform/settings/StartRecord.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlRecord>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

const QStringList kMonths = {QStringLiteral("январь"), QStringLiteral("февраль"), QStringLiteral("март"),
                             QStringLiteral("апрель"), QStringLiteral("май"),     QStringLiteral("июнь"),
                             QStringLiteral("июль"),   QStringLiteral("август"),  QStringLiteral("сентябрь"),
                             QStringLiteral("октябрь"), QStringLiteral("ноябрь"), QStringLiteral("декабрь")};

}  // namespace

TfmVornak::TfmVornak(AppState& app, TDM& dm, Operator& op, QWidget* parent)
    : QMainWindow(parent), app_(app), dm_(dm), op_(op) {
  setObjectName(QStringLiteral("fmVornak"));
  baseCaption_ = QStringLiteral("Прием отчетов от ЛПУ");
  setWindowTitle(baseCaption_);
  buildControls();
  FormCreate();
}

TfmVornak::~TfmVornak() {
  if (!closed_) FormClose();
  delete gridModel_;
}

void TfmVornak::buildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(4, 4, 4, 4);

  // Top strip.
  auto* top = new QHBoxLayout;
  cbMonth = named(new QComboBox(central), "cbMonth");
  cbMonth->addItems(kMonths);
  seYear = named(new QSpinBox(central), "seYear");
  seYear->setRange(1990, 2100);
  seYear->setKeyboardTracking(false);
  lbFullPath = named(new QLabel(central), "lbFullPath");
  lbFullPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btn1 = named(new QPushButton(QStringLiteral("Настройки программы"), central), "btn1");
  btnUPL = named(new QPushButton(QStringLiteral("Выгрузить всех"), central), "btnUPL");
  top->addWidget(cbMonth);
  top->addWidget(seYear);
  top->addWidget(lbFullPath, 1);
  top->addWidget(btn1);
  top->addWidget(btnUPL);
  outer->addLayout(top);

  // Second strip.
  auto* second = new QHBoxLayout;
  deDVornak = named(new QDateEdit(central), "deDVornak");
  deDVornak->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  deDVornak->setCalendarPopup(true);
  cbVidOp = named(new QComboBox(central), "cbVidOp");
  cbExl = named(new QCheckBox(central), "cbExl");
  cbExl->setChecked(true);
  cbExl->setEnabled(false);
  auto* exlLabel = new QLabel(QStringLiteral("Формировать/принимать \r\nиспользуя MS Eecel"), central);
  exlLabel->setEnabled(false);
  rgps = named(new QGroupBox(QStringLiteral("Отчет"), central), "rgps");
  rgpsGroup = new QButtonGroup(rgps);
  auto* rgpsLayout = new QHBoxLayout(rgps);
  for (int i = 0; i < 2; ++i) {
    auto* rb = new QRadioButton(i == 0 ? QStringLiteral("Принять") : QStringLiteral("Сформировать"), rgps);
    rgpsGroup->addButton(rb, i);
    rgpsLayout->addWidget(rb);
  }
  rgpsGroup->button(0)->setChecked(true);
  rgps->setEnabled(false);
  second->addWidget(deDVornak);
  second->addWidget(cbVidOp);
  second->addWidget(cbExl);
  second->addWidget(exlLabel);
  second->addWidget(rgps);
  second->addStretch();
  outer->addLayout(second);

  // Left pane.
  auto* splitter = new QSplitter(Qt::Horizontal, central);
  auto* left = new QWidget(splitter);
  auto* ll = new QVBoxLayout(left);
  ll->setContentsMargins(0, 0, 0, 0);
  auto* folderRow = new QHBoxLayout;
  drcb = named(new QComboBox(left), "drcb");
  for (const QFileInfo& d : QDir::drives()) drcb->addItem(d.absoluteFilePath());
  drcb->addItem(QDir::homePath());
  bbGoDir = named(new QPushButton(QStringLiteral("Найти папку"), left), "bbGoDir");
  folderRow->addWidget(drcb, 1);
  folderRow->addWidget(bbGoDir);
  ll->addLayout(folderRow);
  auto* lists = new QHBoxLayout;
  dlb = named(new QListWidget(left), "dlb");
  dlb->setToolTip(QStringLiteral("ВНИМАНИЕ!!! Для открытия папки щелкните \"мышкой\" ДВА РАЗА!!!\r\n"));
  flb = named(new QListWidget(left), "flb");
  lists->addWidget(dlb);
  lists->addWidget(flb);
  ll->addLayout(lists, 2);

  auto* controls = new QGridLayout;
  rgStac = named(new QGroupBox(QStringLiteral(" Стационар "), left), "rgStac");
  rgStacGroup = new QButtonGroup(rgStac);
  auto* stacLayout = new QVBoxLayout(rgStac);
  const QStringList stac = {QStringLiteral("круглосуточный"), QStringLiteral("дневной при полик"),
                            QStringLiteral("на дому"), QStringLiteral("дневной при стац")};
  for (int i = 0; i < stac.size(); ++i) {
    auto* rb = new QRadioButton(stac[i], rgStac);
    rgStacGroup->addButton(rb, i);
    stacLayout->addWidget(rb);
  }
  rgStacGroup->button(0)->setChecked(true);
  controls->addWidget(rgStac, 0, 0, 4, 1);
  auto* baseRow = new QHBoxLayout;
  baseRow->addWidget(new QLabel(QStringLiteral("База"), left));
  lbase = named(new QLabel(left), "lbase");
  baseRow->addWidget(lbase, 1);
  controls->addLayout(baseRow, 4, 0, 1, 2);
  ch_OperAnaliz = named(new QCheckBox(QStringLiteral("Анализ расчёта операций"), left), "ch_OperAnaliz");
  controls->addWidget(ch_OperAnaliz, 5, 0, 1, 2);
  bbVornak = named(new QPushButton(QStringLiteral("Принять"), left), "bbVornak");
  obVornak = named(new QPushButton(QStringLiteral("Объединённый отчёт"), left), "obVornak");
  cbWind = named(new QCheckBox(QStringLiteral("Свернуть окно до окончания приема реестрa"), left), "cbWind");
  btChIng = named(new QPushButton(QStringLiteral("Проверка иногородних"), left), "btChIng");
  BitBtn1 = named(new QPushButton(QStringLiteral("Печать"), left), "BitBtn1");
  bbClose = named(new QPushButton(QStringLiteral("Закрыть"), left), "bbClose");
  bbVornak->hide();
  // Only one of the accept/form and joint-report buttons is shown: they share a place.
  auto* runButtons = new QHBoxLayout;
  runButtons->setContentsMargins(0, 0, 0, 0);
  runButtons->addWidget(bbVornak);
  runButtons->addWidget(obVornak);
  controls->addLayout(runButtons, 0, 1);
  controls->addWidget(btChIng, 1, 1);
  controls->addWidget(BitBtn1, 2, 1);
  controls->addWidget(cbWind, 6, 0, 1, 2);
  controls->addWidget(bbClose, 7, 1);
  ll->addLayout(controls);

  // Hidden controls.
  chNotOms = named(new QCheckBox(QStringLiteral("Прием не ОМС"), left), "chNotOms");
  chNoPens = named(new QCheckBox(QStringLiteral("без нераб.пенсионеров"), left), "chNoPens");
  chConvert = named(new QCheckBox(QStringLiteral("Конвертация данных"), left), "chConvert");
  MaxTmod = named(new QLineEdit(QStringLiteral("0"), left), "MaxTmod");
  MaxFmod = named(new QLineEdit(QStringLiteral("0"), left), "MaxFmod");
  for (QWidget* w : std::initializer_list<QWidget*>{chNotOms, chNoPens, chConvert, MaxTmod, MaxFmod}) w->hide();
  MaxTmod->installEventFilter(this);
  MaxFmod->installEventFilter(this);

  re = named(new QPlainTextEdit(left), "re");
  re->setLineWrapMode(QPlainTextEdit::NoWrap);
  re->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  re->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  {
    QFont mono;
    mono.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    mono.setPointSize(9);
    re->setFont(mono);
  }
  Ole1 = named(new QTableWidget(left), "Ole1");
  Ole1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Ole1->hide();
  ll->addWidget(re, 3);
  ll->addWidget(Ole1, 3);

  // Right pane: institutions.
  DBGrid1 = named(new QTableView(splitter), "DBGrid1");
  gridModel_ = new LpuGridModel(lpu_, MarkedLpuList);
  DBGrid1->setModel(gridModel_);
  DBGrid1->setItemDelegate(new LpuGridDelegate(DBGrid1));
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->verticalHeader()->hide();
  DBGrid1->setColumnWidth(0, 40);
  DBGrid1->setColumnWidth(1, 292);
  DBGrid1->setColumnWidth(2, 34);
  DBGrid1->setTextElideMode(Qt::ElideNone);
  DBGrid1->horizontalHeader()->setStretchLastSection(false);
  DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  pmSetLPU = named(new QMenu(DBGrid1), "pmSetLPU");
  N1 = pmSetLPU->addAction(QStringLiteral("Отметить все ЛПУ"));
  N1->setObjectName(QStringLiteral("N1"));
  N3 = pmSetLPU->addAction(QStringLiteral("Отметить все невыгруженные ЛПУ"));
  N3->setObjectName(QStringLiteral("N3"));
  N2 = pmSetLPU->addAction(QStringLiteral("Снять все отметки"));
  N2->setObjectName(QStringLiteral("N2"));
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmSetLPU->popup(DBGrid1->viewport()->mapToGlobal(p)); });
  splitter->addWidget(left);
  splitter->addWidget(DBGrid1);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  DBGrid1->setMinimumWidth(40 + 292 + 34 + DBGrid1->verticalScrollBar()->sizeHint().width() + 4);
  outer->addWidget(splitter, 1);

  connect(bbClose, &QPushButton::clicked, this, &TfmVornak::bbCloseClick);
  connect(bbVornak, &QPushButton::clicked, this, &TfmVornak::bbVornakClick);
  connect(obVornak, &QPushButton::clicked, this, &TfmVornak::obVornakClick);
  connect(btChIng, &QPushButton::clicked, this, &TfmVornak::btChIngClick);
  connect(btnUPL, &QPushButton::clicked, this, &TfmVornak::btnUPLClick);
  connect(rgpsGroup, &QButtonGroup::idClicked, this, [this](int) { rgpsClick(); });
  connect(cbVidOp, &QComboBox::activated, this, [this](int) { cbVidOpChange(); });
  connect(dlb, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    const QString target = item->data(Qt::UserRole).toString();
    if (!target.isEmpty()) SetFolder(target);
  });
  connect(drcb, &QComboBox::activated, this, [this](int) { SetFolder(drcb->currentText()); });
  connect(flb, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { flbClick(); });
  connect(bbGoDir, &QPushButton::clicked, this, &TfmVornak::bbGoDirClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TfmVornak::BitBtn1Click);
  connect(btn1, &QPushButton::clicked, this, &TfmVornak::btn1Click);
  connect(cbMonth, &QComboBox::activated, this, [this](int) { cbMonthSelect(); });
  connect(seYear, &QSpinBox::valueChanged, this, [this](int) { seYearChange(); });
  connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { DBGrid1DblClick(); });
  connect(N1, &QAction::triggered, this, &TfmVornak::N1Click);
  connect(N2, &QAction::triggered, this, &TfmVornak::N2Click);
  connect(N3, &QAction::triggered, this, &TfmVornak::N3Click);
  resize(1100, 700);
}

void TfmVornak::FillPaymentKinds() {
  cbVidOp->clear();
  cbVidOp->addItems(PaymentKindNames());
  cbVidOp->setCurrentIndex(0);
}

void TfmVornak::FormCreate() {
  const QString section = QString::fromLatin1(Config::kSection);
  // 1. vornak.ini in the working folder, open while the window lives.
  app_.SettingsIni = std::make_unique<IniFile>(QDir(app_.WorkDir).filePath(QStringLiteral("vornak.ini")));
  IniFile& ini = *app_.SettingsIni;
  app_.config = Config::read(ini);  // also writes an empty KelmarPath when missing (step 7)
  const Config& c = app_.config;

  // 2. Payment kind.
  app_.CurOplat = c.Oplat;
  FillPaymentKinds();
  cbVidOp->setCurrentIndex(c.Oplat >= 1 && c.Oplat <= cbVidOp->count() ? c.Oplat - 1 : -1);

  // 3-4. Database names.
  QSqlDatabase ibdb = firebird::addConnection(QString::fromLatin1(kFundConnection), c.IBDBase, {c.IBUser, c.IBPassword});
  dm_.SetCsDatabaseName(c.CSbase);
  dm_.SetCsCredentials(c.CSUser, c.CSPassword);

  // 5. Accept/form button or joint-report button.
  if (c.WHO == QStringLiteral("lpu")) {
    rgps->setEnabled(true);
    obVornak->hide();
    bbVornak->show();
  } else {
    obVornak->show();
    bbVornak->hide();
  }

  // 6. Work mode.
  app_.WhoDetail = c.WhoDetail;
  app_.InsurerRegNumber = InsurerRegNumberFor(c.WhoDetail);
  lpu_.setWhoDetail(c.WhoDetail);

  // 7. Sibling program's data folder.
  dm_.KelmarPathChanged = false;
  dm_.KelmarBasePath = c.KelmarPath;

  // 8. Acts database.
  if (!c.AKTConStr.isEmpty() && app_.WhoDetail >= 2) {
    dm_.ActsDbEnabled = true;
    dm_.ConfigureActs(c.AKTDriver, c.AKTConStr);
  } else {
    dm_.ActsDbEnabled = false;
  }

  // 9. Trace switch.
  app_.TraceMode = c.TraceMode;

  // 10. Start record.
  StartRecord record;
  app_.StartRegistryOk = record.open();

  // 11. Database name.
  lbase->setText(c.IBDBase);

  // 12-13. Period controls: the previous month; reception date today.
  const QDate today = QDate::currentDate();
  lpuDbeg = PreviousMonthStart(today);
  seYear->setValue(lpuDbeg.year());
  cbMonth->setCurrentIndex(lpuDbeg.month() - 1);
  deDVornak->setDate(today);

  // 14-15. Institution list (opens the database). A failure is shown once the window is up;
  // everything else is still configured so the window stays usable.
  lpuInog = LpuInogFor(app_.WhoDetail);
  QString error;
  if (!firebird::open(ibdb, &error) || !ReopenLpuList()) {
    if (fundDbError_.isEmpty()) fundDbError_ = error;
  }

  // 16. Version texts.
  const VersionTexts v = MakeVersionTexts(GetFileVersionText(app_.ProgramPath), GetExeFileDate());
  app_.VersionText = v.VersionText;
  app_.ReportVersionLine = v.ReportVersionLine;
  app_.ShortVersionLine = v.ShortVersionLine;
  setWindowTitle(baseCaption_ + v.Caption);

  // 17. File list mask.
  fileMask_ = QStringLiteral("*.txt;*.dbf;*.xls;*.xlsx;?M45*_*.zip");

  // 18. Start record values.
  if (app_.StartRegistryOk) {
    const QString* user = dm_.startup.FundDomainUser ? &dm_.startup.StartUserName : nullptr;
    record.write(app_.ProgramPath, today, c.IBDBase, user);
  }

  // 19. Template folder from Vornak.ini beside the program file.
  {
    const QString dir = QFileInfo(app_.ProgramPath).absolutePath();
    IniFile programIni(QDir(dir).filePath(QStringLiteral("Vornak.ini")));
    app_.ExcelTemplateDir = programIni.readString(section, "ExcelPath");
  }

  // 20. Operation analysis only for round-the-clock care.
  ch_OperAnaliz->setVisible(HospitalType() == 1);
  ch_OperAnaliz->setChecked(false);

  // 21. Marked institutions.
  MarkedLpuList.clear();

  // 22. Work mode 2: batch upload and marking of several institutions.
  if (app_.WhoDetail == 2) {
    btnUPL->show();
    DBGrid1->setToolTip(QStringLiteral("DoubleClick Для выбора нескольких ЛПУ"));
    app_.MultiSelectMode = true;
  } else {
    btnUPL->hide();
    DBGrid1->setToolTip(QString());
    app_.MultiSelectMode = false;
  }

  // The folder list starts in the working folder.
  if (!SetFolder(app_.WorkDir)) SetFolder(QDir::homePath());

  // 23.
  app_.MainFormReady = true;

  if (!fundDbError_.isEmpty()) {
    op_.message(QStringLiteral("Не удалось открыть базу данных фонда %1:\n%2\n\nПроверьте ключ IBDBase в vornak.ini.")
                    .arg(c.IBDBase, fundDbError_),
                QStringLiteral("Ошибка подключения"), MsgIcon::Error);
  }
}

bool TfmVornak::ReopenLpuList() {
  QSqlDatabase ibdb = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false);
  QString error;
  const bool ok = firebird::open(ibdb, &error) && lpu_.open(ibdb, lpuDbeg, lpuInog, &error);
  if (!ok) {
    lpu_.close();
    fundDbError_ = error;
  } else {
    fundDbError_.clear();
  }
  gridModel_->reset();
  if (lpu_.size() > 0) DBGrid1->selectRow(0);
  return ok;
}

int TfmVornak::MonthIndex() const { return cbMonth->currentIndex(); }
int TfmVornak::Year() const { return seYear->value(); }
int TfmVornak::ReportMode() const { return rgpsGroup->checkedId() < 0 ? 0 : rgpsGroup->checkedId(); }
int TfmVornak::HospitalType() const { return rgStacGroup->checkedId() + 1; }

int TfmVornak::CurrentLpuId() const {
  const QModelIndex i = DBGrid1->currentIndex();
  if (lpu_.size() == 0) return 0;
  return lpu_.id(i.isValid() ? i.row() : 0);
}

bool TfmVornak::SetFolder(const QString& path) {
  const QDir dir(path);
  if (path.isEmpty() || !dir.exists()) return false;
  currentFolder_ = dir.absolutePath();
  lbFullPath->setText(currentFolder_);
  dlb->clear();
  if (!dir.isRoot()) {
    auto* up = new QListWidgetItem(QStringLiteral(".."), dlb);
    up->setData(Qt::UserRole, QFileInfo(currentFolder_).absolutePath());
  }
  for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(sub.fileName(), dlb);
    item->setData(Qt::UserRole, sub.absoluteFilePath());
  }
  refreshFileList();
  return true;
}

void TfmVornak::refreshFileList() {
  flb->clear();
  const QStringList patterns = fileMask_.split(';', Qt::SkipEmptyParts);
  QDir dir(currentFolder_);
  for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
    for (const QString& p : patterns) {
      if (QDir::match(p, f.fileName())) {
        flb->addItem(f.fileName());
        break;
      }
    }
  }
}

const QSqlRecord* TfmVornak::CurrentLpuRow() const {
  if (lpu_.size() == 0) return nullptr;
  const QModelIndex i = DBGrid1->currentIndex();
  return &lpu_.row(i.isValid() && i.row() < lpu_.size() ? i.row() : 0);
}

// --- Reporting period -------------------------------------------------------------------------

void TfmVornak::CalcReportPeriod() {
  const ReportPeriod p = ::CalcReportPeriod(MonthIndex() + 1, Year(), app_.CurOplat, CurrentLpuId());
  if (!p.PeriodBeg.isValid()) return;  // no month chosen: the previous period stays
  PeriodBeg = p.PeriodBeg;
  PeriodEnd = p.PeriodEnd;
}

QDate TfmVornak::ReportMonthFirstDay() const { return ::ReportMonthFirstDay(Period()); }
QDate TfmVornak::ReportMonthLastDay() const { return ::ReportMonthLastDay(Period()); }

// --- Institution list -------------------------------------------------------------------------

bool TfmVornak::IsLpuMarked(int id) const { return MarkedLpuList.contains(QString::number(id)); }

void TfmVornak::markLpu(const QString& id) {
  // Sorted, without duplicates.
  const auto at = std::lower_bound(MarkedLpuList.begin(), MarkedLpuList.end(), id);
  if (at != MarkedLpuList.end() && *at == id) return;
  MarkedLpuList.insert(at, id);
}

void TfmVornak::DBGrid1DblClick() {
  if (!app_.MultiSelectMode || lpu_.size() == 0) return;
  const QString id = QString::number(CurrentLpuId());
  if (MarkedLpuList.contains(id))
    MarkedLpuList.removeAll(id);
  else
    markLpu(id);
  gridModel_->repaint();
}

void TfmVornak::N1Click() {
  for (int i = 0; i < lpu_.size(); ++i) markLpu(QString::number(lpu_.id(i)));
  gridModel_->repaint();
  if (lpu_.size() > 0) DBGrid1->selectRow(lpu_.size() - 1);  // the walk leaves the cursor on the last row
}

void TfmVornak::N3Click() {
  for (int i = 0; i < lpu_.size(); ++i) {
    const QString flag = lpu_.flag(i);
    if (flag == QStringLiteral("+") || flag == QStringLiteral("V+")) markLpu(QString::number(lpu_.id(i)));
  }
  gridModel_->repaint();
  if (lpu_.size() > 0) DBGrid1->selectRow(lpu_.size() - 1);
}

void TfmVornak::N2Click() {
  MarkedLpuList.clear();
  gridModel_->repaint();
}

// --- Choices of the window --------------------------------------------------------------------

void TfmVornak::cbMonthSelect() {
  if (app_.WhoDetail == 1 || MonthIndex() < 0) return;
  lpuInog = app_.WhoDetail == 2 ? 1 : 0;
  lpuDbeg = QDate(Year(), MonthIndex() + 1, 1);
  if (!ReopenLpuList()) op_.message(fundDbError_, QStringLiteral("Ошибка"), MsgIcon::Error);
}

void TfmVornak::seYearChange() {
  if (!app_.MainFormReady) return;
  cbMonthSelect();
}

void TfmVornak::btn1Click() {
  if (settingsDialog_) {
    settingsDialog_->exec();
    return;
  }
  TfmProp dialog(dm_, this);
  dialog.exec();
}

namespace {
void limitEditKey(QChar& key) {
  const bool keep = (key >= QLatin1Char('0') && key <= QLatin1Char('9')) || key == QLatin1Char('.') ||
                    key == QLatin1Char('\b');
  if (!keep) key = QChar(0);
}
}  // namespace

void TfmVornak::MaxTmodKeyPress(QChar& key) { limitEditKey(key); }
void TfmVornak::MaxFmodKeyPress(QChar& key) { limitEditKey(key); }

bool TfmVornak::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == MaxTmod || watched == MaxFmod)) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Backspace) return false;
    const QString text = k->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
      QChar key = text.at(0);
      if (watched == MaxTmod)
        MaxTmodKeyPress(key);
      else
        MaxFmodKeyPress(key);
      if (key.isNull()) return true;  // discarded
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- Folder and file panes --------------------------------------------------------------------

void TfmVornak::bbGoDirClick() {
  static const char* const kColumns[] = {"DIR", "DIRDN", "DIRDOM", "DIRDNST"};
  const int type = rgStacGroup->checkedId();
  QString folder;
  if (const QSqlRecord* row = CurrentLpuRow(); row && type >= 0 && type < 4)
    folder = row->value(QString::fromLatin1(kColumns[type])).toString();
  QString root = Config::defaultRepPath();
  if (app_.SettingsIni) {
    app_.SettingsIni->reload();
    root = ReadRepPath(*app_.SettingsIni);
  }
  QString path;
  StandardReportFolder(root, Year(), MonthIndex() + 1, folder, &path);
  const QString found = ResolveStandardReportFolder(root, Year(), MonthIndex() + 1, folder);
  if (found.isEmpty() || !SetFolder(found))
    op_.message(QStringLiteral("Не найдена папка ") + path, QStringLiteral("Ошибка"), MsgIcon::Error);
}

QString TfmVornak::SelectedFilePath() const {
  const QListWidgetItem* item = flb->currentItem();
  if (!item) return {};
  return QDir(currentFolder_).filePath(item->text());
}

void TfmVornak::flbClick() {
  const QString path = SelectedFilePath();
  if (path.isEmpty()) return;
  const QString ext = QLatin1Char('.') + QFileInfo(path).suffix().toUpper();
  if (ext == QStringLiteral(".XLS") || ext == QStringLiteral(".XLSX")) {
    QString error;
    if (ShowWorkbookInPane(Ole1, path, &error)) {
      re->hide();
      Ole1->show();
    } else {
      Ole1->hide();
      re->show();
      op_.message(error, QStringLiteral("Ошибка"), MsgIcon::Error);
    }
    return;
  }
  Ole1->hide();
  re->show();
  if (ext == QStringLiteral(".TXT") || ext == QStringLiteral(".PRN")) {
    bool ok = false;
    const QString text = codepage::readCp1251File(path, &ok);
    if (!ok) {
      op_.message(QStringLiteral("Не удалось открыть файл ") + path, QStringLiteral("Ошибка"), MsgIcon::Error);
      return;
    }
    re->setPlainText(text);
  } else if (ext == QStringLiteral(".DBF")) {
    re->clear();
  }
}

void TfmVornak::PrintTextPane(QPrinter* printer) {
  printer->setDocName(QString());
  re->document()->print(printer);
}

void TfmVornak::BitBtn1Click() {
  if (Ole1->isHidden()) {
    QPrinter printer;
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted) PrintTextPane(&printer);
    return;
  }
  QString error;
  if (!PreviewExcelFile(SelectedFilePath(), this, &error))
    op_.message(error, QStringLiteral("Ошибка"), MsgIcon::Error);
}

void TfmVornak::rgpsClick() {
  bbVornak->setText(ReportMode() == 0 ? QStringLiteral("Принять") : QStringLiteral("Сформировать"));
}

void TfmVornak::cbVidOpChange() {
  app_.CurOplat = cbVidOp->currentIndex() + 1;
  if (cbVidOp->currentIndex() == 5) {
    rgStacGroup->button(0)->setChecked(true);
    rgStac->setEnabled(false);
    ch_OperAnaliz->hide();
  } else {
    rgStac->setEnabled(true);
    if (HospitalType() == 1) ch_OperAnaliz->show();
  }
}

void TfmVornak::bbCloseClick() { close(); }

RunInputs TfmVornak::CollectRunInputs() const {
  RunInputs in;
  if (const QSqlRecord* row = CurrentLpuRow()) {
    in.LpuId = row->value(QStringLiteral("ID")).toInt();
    in.LpuFname = row->value(QStringLiteral("FNAME")).toString();
    in.LpuAttach = row->value(QStringLiteral("ATTACH")).toInt();
  }
  in.MonthIndex = MonthIndex();
  in.YearText = seYear->text();
  in.PaymentKindIndex = cbVidOp->currentIndex();
  in.ReportMode = ReportMode();
  in.HospitalType = HospitalType();
  in.OperAnalizChecked = ch_OperAnaliz->isChecked();
  in.MinimizeWindow = cbWind->isChecked();
  in.ReportFolder = CurrentFolder();
  in.ReceptionDate = deDVornak->date();
  in.FundDbName = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false).databaseName();
  in.WhoDetail = app_.WhoDetail;
  in.StartTime = QDateTime::currentDateTime();
  return in;
}

void TfmVornak::SetPaymentKind(int kind) {
  if (kind >= 1 && kind <= cbVidOp->count()) {
    cbVidOp->setCurrentIndex(kind - 1);
    cbVidOpChange();
  } else {
    cbVidOp->setCurrentIndex(-1);
    app_.CurOplat = kind;
  }
}

void TfmVornak::StartRun(bool needsFundDb, const std::function<RunOutcome(const QSqlDatabase&)>& run) {
  if (RunActive) return;
  if (!CurrentLpuRow()) {
    op_.message(QStringLiteral("Не выбрано ЛПУ: список ЛПУ пуст. Проверьте подключение к базе данных фонда "
                               "(ключ IBDBase в vornak.ini) и перезапустите программу."),
                QStringLiteral("Ошибка"), MsgIcon::Error);
    return;
  }
  QSqlDatabase ibdb = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false);
  QString error;
  if (needsFundDb && !firebird::open(ibdb, &error)) {
    op_.message(QStringLiteral("Не удалось открыть базу данных фонда:\n") + error, QStringLiteral("Ошибка подключения"),
                MsgIcon::Error);
    return;
  }
  RunOutcome out;
  RunActive = true;
  try {
    out = run(ibdb);
  } catch (...) {
    RunActive = false;
    throw;
  }
  RunActive = false;
  if (isMinimized()) showNormal();
  if (out.PeriodBeg.isValid()) {
    PeriodBeg = out.PeriodBeg;
    PeriodEnd = out.PeriodEnd;
  }
  if (out.Oplat != 0) SetPaymentKind(out.Oplat);
  if (out.ReportMode >= 0 && rgpsGroup->button(out.ReportMode)) {
    rgpsGroup->button(out.ReportMode)->setChecked(true);
    rgpsClick();
  }
  if (out.Folder.isEmpty() || !SetFolder(out.Folder)) SetFolder(CurrentFolder());
  if (out.RefreshList) {
    lpuInog = app_.WhoDetail == 2 ? 1 : 0;
    lpuDbeg = QDate(Year(), MonthIndex() + 1, 1);
    if (!ReopenLpuList()) op_.message(fundDbError_, QStringLiteral("Ошибка"), MsgIcon::Error);
  }
}

TfmVornak::RunOutcome TfmVornak::RunReception(const QSqlDatabase& db, bool (*run)(RunContext&)) {
  RunContext ctx(app_, dm_, op_, db);
  ctx.in = CollectRunInputs();
  ctx.packages = packages_;
  ctx.budget = budget_;
  RunOutcome out;
  out.RefreshList = run(ctx);
  out.PeriodBeg = ctx.st.PeriodBeg;
  out.PeriodEnd = ctx.st.PeriodEnd;
  out.Oplat = ctx.st.CurOplat;
  return out;
}

void TfmVornak::bbVornakClick() {
  StartRun(true, [this](const QSqlDatabase& db) { return RunReception(db, &::bbVornakClick); });
}

void TfmVornak::obVornakClick() {
  StartRun(true, [this](const QSqlDatabase& db) {
    RunOutcome out = RunReception(db, &::obVornakClick);
    out.RefreshList = false;  // the joint report leaves the institution list as it is
    return out;
  });
}

void TfmVornak::btChIngClick() {
  StartRun(false, [this](const QSqlDatabase&) {
    InogCheckInputs in;
    in.Folder = CurrentFolder();
    in.MonthIndex = MonthIndex();
    in.YearText = seYear->text();
    in.HospitalType = HospitalType();
    if (const QSqlRecord* row = CurrentLpuRow()) {
      in.LpuName = row->value(QStringLiteral("NAME")).toString();
      in.LpuUrov = row->value(QStringLiteral("UROV")).toString();
    }
    in.Now = QDateTime::currentDateTime();
    try {
      ::btChIngClick(in, app_.config, op_);
    } catch (const dbf::Error& e) {
      op_.progressClose();
      op_.message(e.message(), QString(), MsgIcon::Error);
    } catch (const RunError& e) {
      op_.progressClose();
      op_.message(e.text(), QString(), MsgIcon::Error);
    }
    return RunOutcome{};
  });
}

void TfmVornak::btnUPLClick() {
  StartRun(true, [this](const QSqlDatabase& db) {
    BatchUpload batch(app_, dm_, op_, db, packages_);
    const BatchUpload::Result r = batch.btnUPLClick(CollectRunInputs(), MarkedLpuList);
    RunOutcome out;
    out.Oplat = r.LastKind;
    if (r.Forming) {
      out.ReportMode = 1;
      out.Folder = r.Scratch;
    }
    return out;
  });
}

bool TfmVornak::FormCloseQuery() {
  const bool may = !RunActive;
  if (app_.TraceMode)
    op_.message(QStringLiteral("попытка закрыть приём") + (may ? QStringLiteral(" (можно)") : QStringLiteral(" (нельзя)")));
  return may;
}

void TfmVornak::FormDeactivate() {
  // The box itself takes the focus: never answer its own deactivation with another box.
  static bool showing = false;
  if (!app_.TraceMode || showing) return;
  showing = true;
  op_.message(QStringLiteral("deactivate"));
  showing = false;
}

void TfmVornak::FormClose() {
  closed_ = true;
  dm_.DisconnectAll();
  if (dm_.KelmarPathChanged && app_.SettingsIni)
    app_.SettingsIni->writeString(QString::fromLatin1(Config::kSection), "KelmarPath", dm_.KelmarBasePath);
  app_.SettingsIni.reset();
  QSqlDatabase ibdb = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false);
  if (ibdb.isOpen()) ibdb.close();
}

void TfmVornak::closeEvent(QCloseEvent* e) {
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  if (!closed_) FormClose();
  e->accept();
}

void TfmVornak::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && app_.MainFormReady) FormDeactivate();
  QMainWindow::changeEvent(e);
}
