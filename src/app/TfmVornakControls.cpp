// The main window's controls: built in the order of the form (the tab order follows it) and
// connected to their handlers.
#include "app/TfmVornak.h"

#include "app/LpuGridModel.h"
#include "app/Widgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The names are in calendar order: MonthIndex() + 1 relies on index 0 being January.
const QStringList kMonths = {QStringLiteral("январь"), QStringLiteral("февраль"), QStringLiteral("март"),
                             QStringLiteral("апрель"), QStringLiteral("май"),     QStringLiteral("июнь"),
                             QStringLiteral("июль"),   QStringLiteral("август"),  QStringLiteral("сентябрь"),
                             QStringLiteral("октябрь"), QStringLiteral("ноябрь"), QStringLiteral("декабрь")};

// Widths of the institution grid's columns: number, name, flag.
constexpr int kGridColumnWidths[] = {40, 292, 34};

}  // namespace

// Every widget must exist before connectControls runs, because it dereferences each member
// pointer. The grid also needs lpu_ and MarkedLpuList already in place for its model.
void TfmVornak::buildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addLayout(buildTopStrip(central));
  outer->addLayout(buildSecondStrip(central));

  auto* splitter = new QSplitter(Qt::Horizontal, central);
  QWidget* left = buildLeftPane(splitter);
  buildLpuGrid(splitter);
  // The left pane is added first, so it is splitter section 0 and the grid is section 1.
  splitter->addWidget(left);
  splitter->addWidget(DBGrid1);
  // Extra width goes to the left pane; the grid keeps its width.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  outer->addWidget(splitter, 1);

  connectControls();
  resize(1100, 700);
}

QLayout* TfmVornak::buildTopStrip(QWidget* central) {
  auto* top = new QHBoxLayout;
  cbMonth = Named(new QComboBox(central), "cbMonth");
  cbMonth->addItems(kMonths);
  seYear = Named(new QSpinBox(central), "seYear");
  // Without keyboard tracking, valueChanged fires once editing ends. Typing a year therefore does
  // not reopen the institution list for each partial number.
  seYear->setRange(1990, 2100);
  seYear->setKeyboardTracking(false);
  lbFullPath = Named(new QLabel(central), "lbFullPath");
  // The path label can be selected with the mouse so the folder can be copied.
  lbFullPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btn1 = Named(new QPushButton(QStringLiteral("Настройки программы"), central), "btn1");
  btnUPL = Named(new QPushButton(QStringLiteral("Выгрузить всех"), central), "btnUPL");
  top->addWidget(cbMonth);
  top->addWidget(seYear);
  top->addWidget(lbFullPath, 1);
  top->addWidget(btn1);
  top->addWidget(btnUPL);
  return top;
}

QLayout* TfmVornak::buildSecondStrip(QWidget* central) {
  auto* second = new QHBoxLayout;
  deDVornak = Named(new QDateEdit(central), "deDVornak");
  deDVornak->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  deDVornak->setCalendarPopup(true);
  cbVidOp = Named(new QComboBox(central), "cbVidOp");
  cbExl = Named(new QCheckBox(central), "cbExl");
  cbExl->setChecked(true);
  // The Excel option stays on and cannot be changed, and its label is disabled to match.
  cbExl->setEnabled(false);
  auto* exlLabel = new QLabel(QStringLiteral("Формировать/принимать \r\nиспользуя MS Eecel"), central);
  exlLabel->setEnabled(false);
  rgps = Named(new QGroupBox(QStringLiteral("Отчет"), central), "rgps");
  rgpsGroup = new QButtonGroup(rgps);
  AddRadioButtons(rgpsGroup, rgps, new QHBoxLayout(rgps), {QStringLiteral("Принять"), QStringLiteral("Сформировать")});
  // Button id 0 gives mode 0, which matches the initial "Принять" text of bbVornak.
  rgpsGroup->button(0)->setChecked(true);
  // The user cannot switch the mode here; applyRunOutcome checks a button after a run.
  rgps->setEnabled(false);
  second->addWidget(deDVornak);
  second->addWidget(cbVidOp);
  second->addWidget(cbExl);
  second->addWidget(exlLabel);
  second->addWidget(rgps);
  second->addStretch();
  return second;
}

QWidget* TfmVornak::buildLeftPane(QWidget* parent) {
  auto* left = new QWidget(parent);
  auto* ll = new QVBoxLayout(left);
  ll->setContentsMargins(0, 0, 0, 0);
  // Items are stacked in this order: the folder row and lists, the run controls, then the text
  // panes. The hidden controls are not placed in any layout.
  buildFolderLists(left, ll);
  ll->addLayout(buildRunControls(left));
  buildHiddenControls(left);
  buildTextPanes(left, ll);
  return left;
}

void TfmVornak::buildFolderLists(QWidget* left, QBoxLayout* into) {
  auto* folderRow = new QHBoxLayout;
  drcb = Named(new QComboBox(left), "drcb");
  // QDir::drives() gives the drive roots (only "/" on Unix-like systems), followed by the home
  // folder.
  for (const QFileInfo& d : QDir::drives()) drcb->addItem(d.absoluteFilePath());
  drcb->addItem(QDir::homePath());
  bbGoDir = Named(new QPushButton(QStringLiteral("Найти папку"), left), "bbGoDir");
  folderRow->addWidget(drcb, 1);
  folderRow->addWidget(bbGoDir);
  into->addLayout(folderRow);
  auto* lists = new QHBoxLayout;
  dlb = Named(new QListWidget(left), "dlb");
  // The tooltip matches the itemDoubleClicked connection in connectControls: one click does not
  // open a folder.
  dlb->setToolTip(QStringLiteral("ВНИМАНИЕ!!! Для открытия папки щелкните \"мышкой\" ДВА РАЗА!!!\r\n"));
  flb = Named(new QListWidget(left), "flb");
  lists->addWidget(dlb);
  lists->addWidget(flb);
  // The stretch of 2 against the text panes' 3 gives the lists two fifths of the spare height.
  into->addLayout(lists, 2);
}

QLayout* TfmVornak::buildRunControls(QWidget* left) {
  auto* controls = new QGridLayout;
  rgStac = Named(new QGroupBox(QStringLiteral(" Стационар "), left), "rgStac");
  rgStacGroup = new QButtonGroup(rgStac);
  AddRadioButtons(rgStacGroup, rgStac, new QVBoxLayout(rgStac),
                  {QStringLiteral("круглосуточный"), QStringLiteral("дневной при полик"), QStringLiteral("на дому"),
                   QStringLiteral("дневной при стац")});
  // Checking id 0 makes hospital type 1 the default.
  rgStacGroup->button(0)->setChecked(true);
  // The hospital box spans rows 0–3 of column 0, and the buttons sit in column 1 beside it.
  controls->addWidget(rgStac, 0, 0, 4, 1);
  auto* baseRow = new QHBoxLayout;
  baseRow->addWidget(new QLabel(QStringLiteral("База"), left));
  lbase = Named(new QLabel(left), "lbase");
  baseRow->addWidget(lbase, 1);
  controls->addLayout(baseRow, 4, 0, 1, 2);
  ch_OperAnaliz = Named(new QCheckBox(QStringLiteral("Анализ расчёта операций"), left), "ch_OperAnaliz");
  controls->addWidget(ch_OperAnaliz, 5, 0, 1, 2);
  bbVornak = Named(new QPushButton(QStringLiteral("Принять"), left), "bbVornak");
  obVornak = Named(new QPushButton(QStringLiteral("Объединённый отчёт"), left), "obVornak");
  cbWind = Named(new QCheckBox(QStringLiteral("Свернуть окно до окончания приема реестрa"), left), "cbWind");
  btChIng = Named(new QPushButton(QStringLiteral("Проверка иногородних"), left), "btChIng");
  BitBtn1 = Named(new QPushButton(QStringLiteral("Печать"), left), "BitBtn1");
  bbClose = Named(new QPushButton(QStringLiteral("Закрыть"), left), "bbClose");
  // At start only the joint-report button is visible in the shared slot.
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
  return controls;
}

void TfmVornak::buildHiddenControls(QWidget* left) {
  chNotOms = Named(new QCheckBox(QStringLiteral("Прием не ОМС"), left), "chNotOms");
  chNoPens = Named(new QCheckBox(QStringLiteral("без нераб.пенсионеров"), left), "chNoPens");
  chConvert = Named(new QCheckBox(QStringLiteral("Конвертация данных"), left), "chConvert");
  MaxTmod = Named(new QLineEdit(QStringLiteral("0"), left), "MaxTmod");
  MaxFmod = Named(new QLineEdit(QStringLiteral("0"), left), "MaxFmod");
  // These widgets are created and named but kept out of sight.
  for (QWidget* w : std::initializer_list<QWidget*>{chNotOms, chNoPens, chConvert, MaxTmod, MaxFmod}) w->hide();
  // The window filters their key presses so that only digits, '.' and backspace reach them.
  MaxTmod->installEventFilter(this);
  MaxFmod->installEventFilter(this);
}

void TfmVornak::buildTextPanes(QWidget* left, QBoxLayout* into) {
  re = Named(new QPlainTextEdit(left), "re");
  SetUpTextPane(re, 9);
  Ole1 = Named(new QTableWidget(left), "Ole1");
  // The workbook table is read-only and stays hidden until showWorkbookPane shows a workbook.
  Ole1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Ole1->hide();
  // Both panes get the same stretch, and showWorkbookPane keeps only one of them visible.
  into->addWidget(re, 3);
  into->addWidget(Ole1, 3);
}

void TfmVornak::buildLpuGrid(QWidget* parent) {
  DBGrid1 = Named(new QTableView(parent), "DBGrid1");
  // The model reads lpu_ and MarkedLpuList directly, so changes to either are shown only after
  // gridModel_ reset() or repaint().
  gridModel_ = new LpuGridModel(lpu_, MarkedLpuList);
  DBGrid1->setModel(gridModel_);
  DBGrid1->setItemDelegate(new LpuGridDelegate(DBGrid1));
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->verticalHeader()->hide();
  // With the widths given this sums to 40 + 292 + 34 = 366.
  int widths = 0;
  for (int c = 0; c < 3; ++c) {
    DBGrid1->setColumnWidth(c, kGridColumnWidths[c]);
    widths += kGridColumnWidths[c];
  }
  // Names are not elided, so the full name fits in the 292-pixel column.
  DBGrid1->setTextElideMode(Qt::ElideNone);
  DBGrid1->horizontalHeader()->setStretchLastSection(false);
  // Rows are the font height plus 6 pixels.
  DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  pmSetLPU = Named(new QMenu(DBGrid1), "pmSetLPU");
  N1 = Named(pmSetLPU->addAction(QStringLiteral("Отметить все ЛПУ")), "N1");
  N3 = Named(pmSetLPU->addAction(QStringLiteral("Отметить все невыгруженные ЛПУ")), "N3");
  N2 = Named(pmSetLPU->addAction(QStringLiteral("Снять все отметки")), "N2");
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmSetLPU->popup(DBGrid1->viewport()->mapToGlobal(p)); });
  // The minimum is 366 plus the scrollbar's hinted width plus 4. For example, a 17-pixel scrollbar
  // gives 387.
  DBGrid1->setMinimumWidth(widths + DBGrid1->verticalScrollBar()->sizeHint().width() + 4);
}

void TfmVornak::connectControls() {
  connect(bbClose, &QPushButton::clicked, this, &TfmVornak::bbCloseClick);
  connect(bbVornak, &QPushButton::clicked, this, &TfmVornak::bbVornakClick);
  connect(obVornak, &QPushButton::clicked, this, &TfmVornak::obVornakClick);
  connect(btChIng, &QPushButton::clicked, this, &TfmVornak::btChIngClick);
  connect(btnUPL, &QPushButton::clicked, this, &TfmVornak::btnUPLClick);
  // idClicked comes only from user clicks; when applyRunOutcome checks a button in code it calls
  // rgpsClick itself.
  connect(rgpsGroup, &QButtonGroup::idClicked, this, [this](int) { rgpsClick(); });
  // activated fires only on a user choice, not on setCurrentIndex, which is why SetPaymentKind
  // calls cbVidOpChange directly.
  connect(cbVidOp, &QComboBox::activated, this, [this](int) { cbVidOpChange(); });
  connect(dlb, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Each item's UserRole holds an absolute path; the ".." item holds the parent folder.
    const QString target = item->data(Qt::UserRole).toString();
    if (!target.isEmpty()) SetFolder(target);
  });
  connect(drcb, &QComboBox::activated, this, [this](int) { SetFolder(drcb->currentText()); });
  connect(flb, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { flbClick(); });
  connect(bbGoDir, &QPushButton::clicked, this, &TfmVornak::bbGoDirClick);
  connect(BitBtn1, &QPushButton::clicked, this, &TfmVornak::BitBtn1Click);
  connect(btn1, &QPushButton::clicked, this, &TfmVornak::btn1Click);
  // activated ignores index changes made in code, so only a user pick reopens the list.
  connect(cbMonth, &QComboBox::activated, this, [this](int) { cbMonthSelect(); });
  // valueChanged also fires for setValue calls; seYearChange filters them until the main form is
  // ready.
  connect(seYear, &QSpinBox::valueChanged, this, [this](int) { seYearChange(); });
  connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { DBGrid1DblClick(); });
  connect(N1, &QAction::triggered, this, &TfmVornak::N1Click);
  connect(N2, &QAction::triggered, this, &TfmVornak::N2Click);
  connect(N3, &QAction::triggered, this, &TfmVornak::N3Click);
}
