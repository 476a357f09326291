// Every text of the app in English and Russian; Russian when the browser's
// preferred language is Russian.
const TEXTS = {
  appName: ['Pelmora', 'Pelmora'],
  login: ['Login', 'Логин'],
  password: ['Password', 'Пароль'],
  asAdmin: ['Log in as the administrator', 'Войти как администратор'],
  logIn: ['Log in', 'Войти'],
  logOut: ['Log out', 'Выйти'],
  connecting: ['Connecting…', 'Соединение…'],
  wrongPassword: [
    'Wrong login or password, or logins are switched off on the server.',
    'Неверный логин или пароль, либо вход на сервер сейчас закрыт.',
  ],
  unreachable: ['The server cannot be reached. Check the network and try again.', 'Сервер недоступен. Проверьте сеть и попробуйте снова.'],
  full: ['The server is full: every place is taken. Try again in a while.', 'Сервер переполнен: все места заняты. Попробуйте чуть позже.'],
  noAnswer: ['The server did not answer in time. Try again.', 'Сервер не ответил вовремя. Попробуйте снова.'],
  banned: [
    'The server ended the session right after logging in: this account is blocked (its access period is over). Ask the operator.',
    'Сервер завершил сеанс сразу после входа: доступ этой учётной записи закрыт (срок доступа истёк). Обратитесь к оператору.',
  ],
  dayOver: ['Your session has ended: a session lasts one day. Log in again.', 'Сеанс завершён: сеанс длится одни сутки. Войдите снова.'],
  lost: [
    'The connection was lost: the server stopped, the network failed or the operator closed your session.',
    'Соединение потеряно: сервер остановлен, сбой сети или оператор закрыл ваш сеанс.',
  ],
  stopped: ['The server has stopped. Try again once the operator starts it.', 'Сервер остановлен. Попробуйте снова, когда оператор его запустит.'],
  closedByOperator: ['The operator closed your session.', 'Оператор закрыл ваш сеанс.'],
  replaced: [
    'A new connection from this device (or from another one sharing its network address) took over the session.',
    'Новое соединение с этого устройства (или с другого, у которого тот же сетевой адрес) заняло сеанс.',
  ],
  otherTab: [
    'The app was opened in another tab or window of this device, so this one was disconnected.',
    'Приложение открыто в другой вкладке или окне этого устройства, поэтому эта вкладка отключена.',
  ],
  reconnect: ['Reconnect', 'Подключиться снова'],
  useHere: ['Use it here', 'Открыть здесь'],
  menus: ['Menus', 'Меню'],
  noTables: ['No menus are open to this account.', 'Для этой учётной записи нет доступных меню.'],
  retrying: ['Trying again by itself…', 'Повторное подключение…'],
  sessionOver: ['Your session has ended. Log in again.', 'Сеанс завершён. Войдите снова.'],
  guestExpired: [
    'This address is no longer valid: scan the QR code again or ask the staff.',
    'Этот адрес больше не действует: отсканируйте QR-код снова или спросите персонал.',
  ],
  asGuest: ['Back to the menus', 'Вернуться к меню'],
  tableMissing: ['This table is empty or no longer exists.', 'Эта таблица пуста или больше не существует.'],
  back: ['Back', 'Назад'],
  emptyGroup: ['This group has nothing in it yet.', 'В этой группе пока ничего нет.'],
  groupFailed: ['The menu could not be read.', 'Не удалось прочитать меню.'],
  itemFailed: ['The item could not be read.', 'Не удалось прочитать позицию.'],
  search: ['Search the menu', 'Поиск по меню'],
  nothingFound: ['Nothing found.', 'Ничего не найдено.'],
  enlarge: ['Full screen', 'Во весь экран'],
  noPicture: ['The picture is not available.', 'Рисунок недоступен.'],
  openLink: ['Open the link', 'Открыть ссылку'],
  quantity: ['Quantity', 'Количество'],
  price: ['Price', 'Цена'],
  comment: ['Your comment', 'Ваш комментарий'],
  sendComment: ['Send the comment', 'Отправить комментарий'],
  commentSent: ['Comment sent. Thank you!', 'Комментарий отправлен. Спасибо!'],
  messages: ['Messages', 'Сообщения'],
  newMessages: ['New', 'Новые'],
  personal: ['Personal', 'Личные'],
  group: ['Group', 'Общие'],
  noMessages: ['No open messages.', 'Нет открытых сообщений.'],
  incoming: ['from', 'от'],
  outgoing: ['sent', 'отправлено'],
  from: ['From', 'От'],
  to: ['To', 'Для'],
  markedRead: ['Marked as read.', 'Отмечено как прочитанное.'],
  write: ['Write a message', 'Написать сообщение'],
  recipient: ['Recipient', 'Получатель'],
  toOperator: ['The operator', 'Оператору'],
  notConnected: [
    'The phone you wrote to is not connected now; the message was not delivered.',
    'Телефон, которому вы писали, сейчас не на связи; сообщение не доставлено.',
  ],
  operator: ['the operator', 'оператор'],
  message: ['Message', 'Сообщение'],
  replyTo: ['Reply to', 'Ответить'],
  toGroup: ['Everyone of my account', 'Всем моей учётной записи'],
  text: ['Text', 'Текст'],
  send: ['Send', 'Отправить'],
  sent: ['Message sent.', 'Сообщение отправлено.'],
  reply: ['Reply', 'Ответить'],
  yes: ['Yes', 'Да'],
  no: ['No', 'Нет'],
  answered: ['Answer sent:', 'Ответ отправлен:'],
  open: ['Open', 'Открыть'],
  close: ['Close', 'Закрыть'],
  newMessage: ['New message', 'Новое сообщение'],
  replacedChars: [
    'Characters this server cannot store will be sent as “?”.',
    'Символы, которые сервер не может сохранить, будут отправлены как «?».',
  ],
  admin: ['Administrator', 'Администратор'],
  report: ['Status report', 'Отчёт о состоянии'],
  refresh: ['Refresh', 'Обновить'],
  clients: ['Connected phones', 'Подключённые телефоны'],
  accounts: ['Accounts in use', 'Используемые учётные записи'],
  notLoggedIn: ['(not logged in)', '(не вошёл)'],
  closeAddress: ['Disconnect', 'Отключить'],
  closeAccount: ['Disconnect all', 'Отключить всех'],
  noClients: ['No phones are connected.', 'Нет подключённых телефонов.'],
  access: ['Client logins', 'Вход клиентов'],
  accessOpen: ['Client logins are open.', 'Вход клиентов открыт.'],
  accessClosed: ['Client logins are closed.', 'Вход клиентов закрыт.'],
  accessToggle: ['Switch client logins on or off', 'Включить или выключить вход клиентов'],
  serverControl: ['Server control', 'Управление сервером'],
  overload: ['Disconnect every client', 'Отключить всех клиентов'],
  closePort: ['Stop the server (close the port)', 'Остановить сервер (закрыть порт)'],
  closeProgram: ['Close the server program', 'Закрыть программу сервера'],
  restart: ['Restart the server computer', 'Перезагрузить компьютер сервера'],
  confirm: ['Are you sure?', 'Вы уверены?'],
  confirmStop: [
    'The server stops serving phones, this one included, until the operator starts it again.',
    'Сервер перестанет обслуживать телефоны, включая этот, пока оператор не запустит его снова.',
  ],
  confirmProgram: [
    'The server program closes: no phone can connect until it is started again.',
    'Программа сервера закроется: ни один телефон не сможет подключиться, пока её не запустят снова.',
  ],
  confirmRestart: [
    'The server computer restarts: every phone is disconnected.',
    'Компьютер сервера перезагрузится: все телефоны будут отключены.',
  ],
  confirmOverload: ['Every client phone is disconnected.', 'Все клиентские телефоны будут отключены.'],
  confirmAccessOff: [
    'Client logins are switched off and every client phone is disconnected.',
    'Вход клиентов будет выключен, все клиентские телефоны будут отключены.',
  ],
  confirmCloseAddress: ['Disconnect the phone at this address?', 'Отключить телефон с этим адресом?'],
  confirmCloseAccount: ['Disconnect every phone of this account?', 'Отключить все телефоны этой учётной записи?'],
  cancel: ['Cancel', 'Отмена'],
  done: ['Done.', 'Готово.'],
  failed: ['The server refused.', 'Сервер отказал.'],
  busy: ['Please wait…', 'Подождите…'],
  seenBefore: [
    'Shown as saved on {when}: it may be out of date.',
    'Показано, как сохранено {when}: возможно, это уже устарело.',
  ],
  ownPhone: ['My phone', 'Мой телефон'],
  ownBrowser: ['My browser', 'Мой браузер'],
  since: ['since', 'с'],
  newCount: ['{n} new', 'новых: {n}'],
};

// Texts the server writes in its operator's language, shown in the app's.
const SERVER_TEXTS = {
  'Client with the specified IP is not found, maybe hes not in touch': 'notConnected',
  'Клиент с указанным IP не найден, возможно он не на связи': 'notConnected',
};

export function serverText(text) {
  const key = SERVER_TEXTS[text];
  return key ? t(key) : text;
}

// The lines of the server's status report (its main window's status bar),
// written in the operator's language: [English, Russian] beginnings and
// endings around a value, shown in the app's.
const STATUS_LINES = [
  [['Number of clients [', ']'], ['Количество клиентов [', ']']],
  [['Traffic [IN=', ''], ['Трафик [IN=', '']],
  [['Number of scans [', ']'], ['Количество сканирований [', ']']],
  [[' launch = [', ']'], [' запуск = [', ']']],
  [['distribution is not running', ''], ['раздачи не запущены', '']],
];

export function statusLine(text) {
  for (const forms of STATUS_LINES)
    for (const [head, tail] of forms)
      if (text.startsWith(head) && text.endsWith(tail) && text.length >= head.length + tail.length) {
        const [mine, end] = forms[russian ? 1 : 0];
        return (mine + serverDateTime(text.slice(head.length, text.length - tail.length)) + end).trim();
      }
  return serverDateTime(text.trim());
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

// A date-time the server wrote in its computer's format ("13 Dec 2026
// 21:43:25", "13.12.2026 21:43:25", "2026-12-13 21:43:25"), in the app's
// language; any other text as it is.
export function serverDateTime(text) {
  let m = /^(\d{1,2})[ .](?:([A-Za-z]{3})[a-z]*|(\d{1,2}))[ .](\d{4}) (\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  let parts = null;
  if (m) parts = [m[4], m[2] ? MONTHS.indexOf(m[2].toLowerCase()) : m[3] - 1, m[1], m[5], m[6], m[7] || 0];
  else if ((m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(text))) parts = [m[1], m[2] - 1, m[3], m[4], m[5], m[6] || 0];
  if (!parts || parts[1] < 0) return text;
  const date = new Date(...parts.map(Number));
  if (Number.isNaN(+date)) return text;
  return new Intl.DateTimeFormat(lang, { dateStyle: 'medium', timeStyle: 'medium' }).format(date);
}

export const russian = /^ru\b/i.test((globalThis.navigator && navigator.language) || '');
export const lang = russian ? 'ru' : 'en';

export function t(key, inRussian = russian) {
  const pair = TEXTS[key];
  return pair ? pair[inRussian ? 1 : 0] : key;
}
