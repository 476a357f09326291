// The mobile administrator's screen.
import { parseClientList, parseGroupList, parseReport } from './codec.js';
import { serverDateTime, statusLine, t } from './texts.js';
import { answer, ask, button, h, say, screen } from './ui.js';

export function section(title, ...content) {
  return h('section', { class: 'card' }, h('h2', {}, title), ...content);
}

// Runs an administrator command and shows its outcome in out.
export async function command(out, markup, ...tags) {
  out.textContent = t('busy');
  try {
    const r = await answer(markup, ...tags, '<ERROR>');
    out.textContent = r.text === '<ERROR>' ? t('failed') : t('done');
    return r;
  } catch (e) {
    out.textContent = e.message === 'timeout' ? t('noAnswer') : t('lost');
    return null;
  }
}

export async function showAdmin(view, current) {
  const report = h('div', { class: 'report', role: 'status' });
  const clients = h('div', {});
  const groups = h('div', {});
  const access = h('p', { role: 'status' });
  const control = h('p', { role: 'status', class: 'info' });

  const loadReport = async () => {
    const r = parseReport((await answer('<ReportADMIN>', '<Reply_ReportADMIN>', '<ERROR>')).text);
    report.replaceChildren(...(r ? [r.dateTime, r.state, r.clients, r.traffic, r.scans].map((line) => h('p', {}, statusLine(line))) : [say(t('failed'))]));
  };
  // A list of entries, each with a button that closes what it names after
  // a confirmation: [{label, detail, question, markup, tag}].
  const closable = (into, entries, buttonText) =>
    into.replaceChildren(
      entries.length
        ? h(
            'ul',
            { class: 'list' },
            entries.map((e) =>
              h(
                'li',
                { class: 'entry' },
                h('span', { class: 'name' }, e.label, e.detail ? h('small', {}, e.detail) : ''),
                button(buttonText, async () => {
                  if (!(await ask(e.question, e.label))) return;
                  await command(control, e.markup, e.tag);
                  refresh();
                }, 'danger'),
              ),
            ),
          )
        : say(t('noClients')),
    );
  const loadClients = async () => {
    const list = parseClientList((await answer('<ListClientADMIN>', '<ListClientADMIN_Ok>', '<ERROR>')).text) || [];
    closable(
      clients,
      list.map((c) => ({
        label: `${c.ip} — ${c.name || t('notLoggedIn')}`,
        detail: `${serverDateTime(c.dataClose)} · ${c.traffic} B`,
        question: t('confirmCloseAddress'),
        markup: `<CloseIPClientADMIN>${c.ip}</CloseIPClientADMIN>`,
        tag: '<CloseIPClientADMIN_Ok>',
      })),
      t('closeAddress'),
    );
  };
  const loadGroups = async () => {
    const list = parseGroupList((await answer('<ListClientGroupADMIN>', '<ListClientGroupADMIN_Ok>', '<ERROR>')).text) || [];
    closable(
      groups,
      list.map((name) => ({
        label: name || t('notLoggedIn'),
        question: t('confirmCloseAccount'),
        markup: `<CloseIPGroupClientADMIN>${name}</CloseIPGroupClientADMIN>`,
        tag: '<CloseIPGroupClientADMIN_Ok>',
      })),
      t('closeAccount'),
    );
  };
  const loadAccess = async () => {
    const r = await answer('<StatusAccessADMIN>', 'StatusAccessADMIN_', '<ERROR>');
    access.textContent = r.text === 'StatusAccessADMIN_Ok' ? t('accessOpen') : r.text === 'StatusAccessADMIN_No' ? t('accessClosed') : t('failed');
    access.dataset.open = String(r.text === 'StatusAccessADMIN_Ok');
  };
  const refresh = async () => {
    try {
      await loadReport();
      await loadClients();
      await loadGroups();
      await loadAccess();
    } catch {
      // the connection is gone: the login screen says why
    }
  };
  const guarded = (key, more, markup, tag) =>
    button(t(key), async () => {
      if (!(await ask(t('confirm'), t(more)))) return;
      await command(control, markup, tag);
      refresh();
    }, 'danger wide');

  screen(
    t('admin'),
    section(t('report'), report, button(t('refresh'), refresh, 'wide')),
    section(t('clients'), clients),
    section(t('accounts'), groups),
    section(
      t('access'),
      access,
      button(t('accessToggle'), async () => {
        if (access.dataset.open === 'true' && !(await ask(t('confirm'), t('confirmAccessOff')))) return;
        await command(control, '<ChangeStatusAccessADMIN>', '<ChangeStatusAccessADMIN_Ok>');
        refresh();
      }, 'wide'),
    ),
    section(
      t('serverControl'),
      control,
      guarded('overload', 'confirmOverload', '<OverloadConnectADMIN>', '<Reply_OverloadConnectADMIN_Ok>'),
      guarded('closePort', 'confirmStop', '<ClosePortADMIN>', '<Reply_ClosePortADMIN_Ok>'),
      guarded('closeProgram', 'confirmProgram', '<CloseProgramADMIN>', '<Reply_CloseProgramADMIN_Ok>'),
      guarded('restart', 'confirmRestart', '<ShutDownCompADMIN>', '<Reply_ShutDownCompADMIN_Ok>'),
    ),
  );
  if (current()) await refresh();
}
