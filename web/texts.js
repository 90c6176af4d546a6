// The page's texts: written in Japanese where they are used, and shown in the
// page's language through the same catalogs as the programs' (po/, turned
// into catalogs/LANG.json by scripts/build-web).

let catalog = null;  // {plural, messages}; null for the texts as written
let current = 'ja';

const pluralRules = {
  'one': () => 0,
  'one-other': (n) => (n !== 1 ? 1 : 0),
  'zero-one-other': (n) => (n > 1 ? 1 : 0),  // French: 0 and 1 take the singular
};

// The language shown now: "ja" for the texts as written, else a catalog's name.
export function pageLanguage() {
  return current;
}

// The catalog in use, for the worker's texts.
export function catalogMessages() {
  return catalog ? catalog.messages : null;
}

// Replaces the "%s" of a text, one after the other, with `values`; what a
// value holds is never read as a pattern.
export function filled(text, values) {
  let at = 0;
  for (const value of values) {
    at = text.indexOf('%s', at);
    if (at < 0) break;
    const shown = String(value);
    text = text.slice(0, at) + shown + text.slice(at + 2);
    at += shown.length;
  }
  return text;
}

// A message's text in the page's language, its "%s" filled with `values`.
export function translate(message, ...values) {
  const text = catalog ? catalog.messages[message] : undefined;
  return filled(typeof text === 'string' ? text : message, values);
}

// The same for a message with a count, in the form the language uses for `n`.
export function translatePlural(singular, plural, n, ...values) {
  const forms = catalog ? catalog.messages[singular] : undefined;
  const text = Array.isArray(forms) ? forms[pluralRules[catalog.plural](n)] ?? singular : singular;
  return filled(text, values);
}

// Which language to show for the browser's `languages` (most wanted first):
// Japanese, in which the texts are written, for a Japanese one; otherwise the
// first that has a catalog, as "ll-CC" or "ll"; English where none has one.
export function languageFor(languages, available) {
  for (const wanted of languages) {
    const [base, ...rest] = wanted.toLowerCase().split('-');
    const region = rest.at(-1);
    if (base === 'ja') return 'ja';
    const full = region ? `${base}_${region.toUpperCase()}` : base;
    if (available.includes(full)) return full;
    if (available.includes(base)) return base;
    // Chinese by its script: Taiwan's catalog for the traditional one (Hong Kong, Macau), else the simplified one.
    if (base === 'zh') {
      const script = rest.includes('hant') || ['tw', 'hk', 'mo'].includes(region) ? 'zh_TW' : 'zh_CN';
      if (available.includes(script)) return script;
    }
  }
  return 'en';
}

// Shows the page's texts in `language` from now on ("ja": as written).
export async function useLanguage(language) {
  if (language === 'ja') {
    catalog = null;
  } else {
    const response = await fetch(`catalogs/${encodeURIComponent(language)}.json`);
    if (!response.ok) throw new Error(`catalogs/${language}.json: ${response.status}`);
    catalog = await response.json();
  }
  current = language;
}
