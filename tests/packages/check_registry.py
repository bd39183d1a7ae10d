#!/usr/bin/python3
"""Independent check of an outgoing registry zip (personal data and cases), read with lxml.

Usage: check_registry.py ZIP [--desk] [--source dbf|xml]
  --desk        the pair was formed at an insurer's or the other territories' desk: the stays
                carry OPLATA and SUMP, the records SUMP
  --source      dbf: made from dBase tables (DATA_FORMAT, DZ, DOPFOND, doctors as text);
                xml: received as XML (doctors by code)

Checks the encoding declaration, the file and zip names, the order and presence of every
element, the forms of dates, date-times and amounts, the running numbers, that every patient
of the cases has a personal-data entry, and that SUMMAV is the sum of the stays' SUMV.
Prints "OK" or one problem a line; the exit code is 0 only for OK.
"""

import datetime
import decimal
import os
import re
import sys
import zipfile

from lxml import etree

problems = []


def problem(where, text):
    problems.append('%s: %s' % (where, text))


def path_of(e):
    return e.getroottree().getpath(e)


# Items of an element list: (name, min, max, form, children) where max None means unbounded.
# A form is checked on the element's text when the element is not empty; forced elements (min 1)
# may be empty only when allowed by allow_empty.
def item(name, lo=1, hi=1, form=None, children=None, allow_empty=True):
    return {'name': name, 'lo': lo, 'hi': hi, 'form': form, 'children': children, 'empty': allow_empty}


def opt(name, form=None, children=None):
    # An optional element is left out when empty: if present it holds a value.
    return item(name, 0, 1, form, children, allow_empty=False)


def rep(name, form=None, children=None):
    return item(name, 0, None, form, children, allow_empty=False)


DATE_RE = re.compile(r'^\d{4}-\d{2}-\d{2}$')
DATETIME_RE = re.compile(r'^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$')
MONEY_RE = re.compile(r'^-?\d+\.\d{2}$')
DECIMAL_RE = re.compile(r'^-?\d+(\.\d+)?$')
DIGITS_RE = re.compile(r'^\d+$')


def check_form(e, form):
    text = e.text or ''
    if form is None or text == '':
        return
    where = path_of(e)
    if form == 'date':
        if not DATE_RE.match(text):
            problem(where, 'not a date YYYY-MM-DD: %r' % text)
        else:
            try:
                datetime.date.fromisoformat(text)
            except ValueError:
                problem(where, 'no such date: %r' % text)
    elif form == 'datetime':
        if not DATETIME_RE.match(text):
            problem(where, 'not a date-time YYYY-MM-DD hh:mm:ss: %r' % text)
        else:
            try:
                datetime.datetime.strptime(text, '%Y-%m-%d %H:%M:%S')
            except ValueError:
                problem(where, 'no such date-time: %r' % text)
    elif form == 'money':
        if not MONEY_RE.match(text):
            problem(where, 'not an amount with two decimals: %r' % text)
    elif form == 'decimal':
        if not DECIMAL_RE.match(text):
            problem(where, 'not a decimal number: %r' % text)
    elif form == 'number':
        if not DIGITS_RE.match(text) or (len(text) > 1 and text[0] == '0'):
            problem(where, 'not a plain number: %r' % text)
    elif form == 'digits':
        if not DIGITS_RE.match(text):
            problem(where, 'not digits: %r' % text)
    elif form == 'not V004':
        if text == 'V004':
            problem(where, 'V004 is left out')
    elif isinstance(form, tuple):
        if text not in form:
            problem(where, '%r is none of %s' % (text, ', '.join(form)))


def check_list(parent, items):
    """Matches the element children of parent against the item list, in order."""
    children = [c for c in parent if isinstance(c.tag, str)]
    where = path_of(parent)
    for c in parent:
        if isinstance(c.tag, str) and c.attrib and c.tag != 'KOL_KD':
            problem(path_of(c), 'attributes %s' % dict(c.attrib))
    i = 0
    for it in items:
        n = 0
        while i < len(children) and children[i].tag == it['name'] and (it['hi'] is None or n < it['hi']):
            e = children[i]
            if it['children'] is not None:
                check_list(e, it['children'])
            else:
                if len(e):
                    problem(path_of(e), 'has child elements')
                check_form(e, it['form'])
                if not it['empty'] and (e.text or '') == '':
                    problem(path_of(e), 'optional element written empty')
            n += 1
            i += 1
        if n < it['lo']:
            problem(where, 'missing %s (before %s)' % (
                it['name'], children[i].tag if i < len(children) else 'the end'))
    if i < len(children):
        problem(where, 'unexpected %s at position %d' % (children[i].tag, i + 1))


def pers_items(source):
    zglv = [item('VERSION', form=('2.1',))]
    if source == 'dbf':
        zglv.append(item('DATA_FORMAT', form=('DBF',)))
    zglv += [item('DATA', form='date'), item('FILENAME'), item('FILENAME1'), item('VORNAK_VER')]
    pers = [item('ID_PAC', allow_empty=False), opt('FAM'), opt('IM'), opt('OT'), item('W'), item('DR', form='date'),
            opt('FAM_P'), opt('IM_P'), opt('OT_P'), opt('W_P'), opt('DR_P', form='date'),
            opt('DOCTYPE'), opt('DOCSER'), opt('DOCNUM'), opt('SNILS'), item('OKATOG'),
            item('KLADRG', 0, 1), opt('OKATOP')]
    return [item('ZGLV', children=zglv), rep('PERS', children=pers)]


SANK = [item('S_CODE'), item('S_SUM', form='decimal'), item('S_TIP'), item('S_OSN'), opt('S_COM'), item('S_IST')]
LEKAR = [item('MNN'), item('TNN'), item('FORMA'),
         item('DOZ', children=[item('ED'), item('VALUE', form='decimal')]),
         item('KOL', children=[item('ED'), item('VALUE', form='decimal')]),
         item('DATE_1', form='date'), item('DATE_2', form='date')]
USL = [item('IDSERV', form='number'), item('LPU'), item('PODR'), item('PROFIL'), item('DET', form=('0', '1')),
       item('DATE_IN', form='datetime'), item('DATE_OUT', form='datetime'), item('DS'), item('CODE_USL'),
       opt('CODE_ANEST'), item('KOL_USL', form='money'), item('TARIF', form='money'),
       item('SUMV_USL', form='money'), item('SUMV_USL_ONE', form='money'), item('PRVS'), item('CODE_MD'),
       item('NPL', 0, 1)]
USL_OK = ('1', '22', '23', '24')


def vers_spec():
    # Left out when it is V004; written otherwise, empty or not.
    return item('VERS_SPEC', 0, 1, form='not V004')


def stay_items(source, desk):
    items = [item('IDCASE'), item('NUM_MTL', form=('0',)), item('USL_OK', form=USL_OK), item('VIDPOM')]
    if source == 'dbf':
        items.append(opt('DZ', form='date'))
    items += [item('FOR_POM', form=('1', '3')), item('EXTR', form=('1', '2')), item('LPU'), item('PODR'),
              item('PROFIL'), item('DET', form=('0', '1')), opt('TAL_D'), opt('TAL_P'), item('NHISTORY'),
              item('P_PER'), item('DATE_1', form='datetime'), item('DATE_2', form='datetime'), opt('DS0'),
              item('DS1'), rep('DS2', children=[item('CODE_DS')]), rep('DS3'), opt('VNOV_M'),
              opt('REF_COST_DATE'), opt('CODE_MES1'), item('RSLT'), item('RANKIN'), item('ISHOD'), item('PRVS'),
              vers_spec(), item('IDDOKT'), item('IDSP', form=('33', '34')), item('ED_KOL', form=('1.00',)),
              opt('DISE_TIME'), item('SUMV', form='money', allow_empty=False)]
    if desk:
        items += [item('OPLATA', form=('1', '2')), item('SUMP', form='money', allow_empty=False),
                  opt('SANK_IT', form='money'), rep('SANK', children=SANK)]
    if source == 'dbf':
        items.append(opt('DOPFOND'))
    # Medicines and services of records that open no SLUCH of their own.
    items += [rep('LEKAR', children=LEKAR), rep('USL', children=USL)]
    return items


def treatment_items(source, desk):
    items = [item('IDCASE'), item('NUM_MTL', form='number'), item('USL_OK', form=USL_OK), item('VIDPOM'),
             item('FOR_POM', form=('1', '3')), opt('VID_HMP'), opt('METOD_HMP'), item('EXTR', form=('1', '2')),
             item('LPU'), item('PODR'), item('PROFIL'), item('PROFIL_BED'), item('DET', form=('0', '1')),
             item('NHISTORY'), item('DATE_1', form='datetime'), item('DATE_2', form='datetime'), item('DS1'),
             rep('DS2', children=[item('CODE_DS'), opt('CODE_MES')]), rep('DS3'), item('CODE_MES1'),
             item('QUALITY_MES1'), opt('MES_IT'), opt('DS_IT'), opt('KD_IT'), item('TELEMED'), item('RSLT'),
             item('ISHOD'), item('CURATION')]
    if source == 'dbf':
        items += [item('PRVS', form=('0',)), item('IDDOKT', form=('0',)), item('VR_SPEC'), item('VR_FIO')]
    else:
        items += [item('PRVS'), vers_spec(), item('IDDOKT')]
    items += [item('IDSP', form=('33', '34')), item('ED_KOL', form=('1.00',)), opt('STAN_OBSL'),
              opt('STAN_LECEN'), opt('SOVM_P'), item('SUMV', form='money', allow_empty=False),
              item('SUMV_ONE', form='money', allow_empty=False), opt('FUNDING')]
    if desk:
        items.append(item('SUMP', allow_empty=False))
    items += [rep('LEKAR', children=LEKAR), rep('USL', children=USL)]
    return items


def cases_items(source, desk):
    zglv = [item('VERSION', form=('2.1',)), item('DATA', form='date'), item('FILENAME')]
    schet = [item('CODE'), item('CODE_MO'), item('YEAR', form='number'), item('MONTH', form='number'),
             item('NSCHET'), item('DSCHET', form='date'), item('SUMMAV', form='money', allow_empty=False),
             item('KOL_KD', 4, 4, form='digits')]
    pacient = [item('ID_PAC', allow_empty=False), item('VPOLIS'), item('SPOLIS'), item('NPOLIS'),
               item('ST_OKATO'), item('SMO'), item('SMO_OGRN'), item('SMO_OK'), opt('MCOD'),
               opt('PR_DATE_1', form='date'), opt('PR_DATE_2', form='date'), item('NOVOR'), opt('VNOV_D')]
    zap = [item('N_ZAP', form='number'), item('PR_NOV'), item('PACIENT', children=pacient),
           item('SLUCH', children=stay_items(source, desk)), rep('SLUCH', children=treatment_items(source, desk))]
    return [item('ZGLV', children=zglv), item('SCHET', children=schet), rep('ZAP', children=zap)]


def parse(data, name):
    head = data[:100].decode('ascii', 'replace')
    if not re.match(r'<\?xml version="1\.0" encoding="windows-1251"\?>', head, re.IGNORECASE):
        problem(name, 'no declaration of version 1.0 and encoding windows-1251: %r' % head[:60])
    parser = etree.XMLParser(resolve_entities=False, no_network=True)
    return etree.fromstring(data, parser)


def main(argv):
    args = argv[1:]
    desk = '--desk' in args
    source = 'dbf'
    if '--source' in args:
        source = args[args.index('--source') + 1]
    zip_path = args[0]

    zip_name = os.path.basename(zip_path)
    if not zip_name.lower().endswith('.zip'):
        problem(zip_name, 'not a zip name')
    stem = zip_name[:-4]
    pers_stem = 'L' + stem[1:]
    if not re.match(r'^[HT](M\d+(S4500[12]|T45)|S4500[12]M\d+|T45M\d+)_\d{4}\d+$', stem):
        problem(zip_name, 'not a registry package name')

    with zipfile.ZipFile(zip_path) as z:
        names = z.namelist()
        for n in names:
            if '/' in n or '\\' in n:
                problem(zip_name, 'entry with a folder: %s' % n)
        for wanted in (pers_stem + '.xml', stem + '.xml'):
            if wanted not in names:
                problem(zip_name, 'no entry %s (entries: %s)' % (wanted, ', '.join(names)))
        if problems:
            return finish()
        pers = parse(z.read(pers_stem + '.xml'), pers_stem)
        cases = parse(z.read(stem + '.xml'), stem)

    if pers.tag != 'PERS_LIST':
        problem(pers_stem, 'root %s' % pers.tag)
    if cases.tag != 'ZL_LIST':
        problem(stem, 'root %s' % cases.tag)
    check_list(pers, pers_items(source))
    check_list(cases, cases_items(source, desk))

    # Names inside the files.
    if pers.findtext('ZGLV/FILENAME') != pers_stem:
        problem(pers_stem, 'FILENAME %r' % pers.findtext('ZGLV/FILENAME'))
    if pers.findtext('ZGLV/FILENAME1') != stem:
        problem(pers_stem, 'FILENAME1 %r' % pers.findtext('ZGLV/FILENAME1'))
    if cases.findtext('ZGLV/FILENAME') != stem:
        problem(stem, 'FILENAME %r' % cases.findtext('ZGLV/FILENAME'))

    # Bed days: four KOL_KD in type order, TS on the filled ones only.
    for i, k in enumerate(cases.findall('SCHET/KOL_KD'), start=1):
        ts = k.get('TS')
        if (k.text or '') == '':
            if ts is not None:
                problem(path_of(k), 'empty with TS')
        elif ts != str(i):
            problem(path_of(k), 'TS %r for type %d' % (ts, i))

    # Running numbers.
    for i, n in enumerate(cases.findall('ZAP/N_ZAP'), start=1):
        if n.text != str(i):
            problem(path_of(n), 'N_ZAP %r, expected %d' % (n.text, i))
    for i, n in enumerate(cases.iter('IDSERV'), start=1):
        if n.text != str(i):
            problem(path_of(n), 'IDSERV %r, expected %d' % (n.text, i))

    # Patients: one personal-data entry per case, the same ids.
    pers_ids = [p.findtext('ID_PAC') for p in pers.findall('PERS')]
    case_ids = [z.findtext('PACIENT/ID_PAC') for z in cases.findall('ZAP')]
    if len(set(pers_ids)) != len(pers_ids):
        problem(pers_stem, 'ID_PAC repeated')
    if sorted(pers_ids) != sorted(case_ids):
        problem(stem, 'patients of the cases %s, of the personal data %s' % (case_ids, pers_ids))

    # The account total is the sum of the stays' SUMV.
    summav = cases.findtext('SCHET/SUMMAV') or ''
    total = decimal.Decimal(0)
    for zap in cases.findall('ZAP'):
        sumv = zap.findtext('SLUCH/SUMV') or ''
        if MONEY_RE.match(sumv):
            total += decimal.Decimal(sumv)
    if MONEY_RE.match(summav) and decimal.Decimal(summav) != total:
        problem(stem, 'SUMMAV %s, the stays\' SUMV add up to %s' % (summav, total))
    if not cases.findall('ZAP'):
        problem(stem, 'no ZAP')
    return finish()


def finish():
    if problems:
        sys.stdout.write('\n'.join(problems) + '\n')
        return 1
    sys.stdout.write('OK\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
