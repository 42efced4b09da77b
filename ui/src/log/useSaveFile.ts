// Every export of the window goes the same way: the save dialog with a sensible name,
// then a notice beside the button that was pressed saying where the file went (or why
// it was not written), and the same words in the log. A cancelled dialog says nothing.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../shared/errorText';
import { usePage } from '../shell/context';
import { appendLog } from './log';
import { savedToMessage } from './savedFiles';

export const SAVED_NOTICE_MS = 6000;

export interface SaveFile {
  /** The notice to show beside the button, or null. */
  notice: string | null;
  /** Bytes go as they are; a text is written as text, or as bytes when `base64` says it holds them so. */
  save(title: string, name: string, content: string | Uint8Array, base64?: boolean): Promise<void>;
}

function base64Of(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function useSaveFile(): SaveFile {
  const { store, backEnd } = usePage();
  const [notice, setNotice] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);
  const show = (text: string) => {
    if (timer.current !== null) clearTimeout(timer.current);
    setNotice(text);
    timer.current = setTimeout(() => setNotice(null), SAVED_NOTICE_MS);
  };
  const save = async (title: string, name: string, content: string | Uint8Array, base64 = false) => {
    try {
      const bytes = typeof content !== 'string';
      const saved = await backEnd.files.save(title, name, bytes ? base64Of(content) : content, bytes || base64);
      if (!saved) return;
      appendLog(store, 'info', savedToMessage(saved.shown));
      show(savedToMessage(saved.shown));
    } catch (e) {
      appendLog(store, 'error', errorText(e));
      show(errorText(e));
    }
  };
  return { notice, save };
}
