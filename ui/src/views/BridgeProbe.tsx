// Placeholder view that proves the window's plumbing end to end: a command call with
// its answer or error text, the two back-end events, and one persisted field. The real
// views replace it.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, listen } from '../bridge';
import { loadList, saveList } from '../storage';

const NOTE_KEY = 'quorvik-placeholder-note';
const SHOWN_EVENTS = 20;

type Answer = { kind: 'value' | 'error'; text: string } | null;

function readNote(): string {
  const [first] = loadList(localStorage, NOTE_KEY);
  return typeof first === 'string' ? first : '';
}

export function BridgeProbe() {
  const [command, setCommand] = useState('read_tags');
  const [argsText, setArgsText] = useState('{"tags": []}');
  const [answer, setAnswer] = useState<Answer>(null);
  const [pending, setPending] = useState(0);

  const call = async () => {
    let args: Record<string, unknown>;
    try {
      args = JSON.parse(argsText);
    } catch {
      setAnswer({ kind: 'error', text: 'Arguments are not JSON' });
      return;
    }
    setPending((n) => n + 1);
    try {
      const value = await invoke(command.trim(), args);
      setAnswer({ kind: 'value', text: JSON.stringify(value) });
    } catch (e) {
      setAnswer({ kind: 'error', text: String(e) });
    } finally {
      setPending((n) => n - 1);
    }
  };

  return (
    <>
      <section class="card">
        <h2>Command</h2>
        <div class="row">
          <input data-testid="command" class="mono" value={command} onInput={(e) => setCommand(e.currentTarget.value)} />
          <input data-testid="args" class="mono" value={argsText} onInput={(e) => setArgsText(e.currentTarget.value)} />
          <button data-testid="call" onClick={call}>Call</button>
        </div>
        <p data-testid="answer" data-pending={pending} class={`answer mono ${answer?.kind === 'error' ? 'error' : ''}`}>
          {answer?.text ?? ''}
        </p>
      </section>
      <EventList />
      <NoteField />
    </>
  );
}

function EventList() {
  const [lines, setLines] = useState<string[]>([]);
  const [count, setCount] = useState(0);
  useEffect(() => {
    const onEvent = (name: string) => (payload: unknown) => {
      setCount((n) => n + 1);
      setLines((old) => [...old.slice(-(SHOWN_EVENTS - 1)), `${name} ${JSON.stringify(payload)}`]);
    };
    const stops = [listen('traffic-log', onEvent('traffic-log')), listen('slave-log', onEvent('slave-log'))];
    return () => stops.forEach((stop) => stop());
  }, []);
  return (
    <section class="card">
      <h2>
        Events <span data-testid="event-count">{count}</span>
      </h2>
      <ul data-testid="events" class="events mono">
        {lines.map((line, i) => (
          <li key={count - lines.length + i}>{line}</li>
        ))}
      </ul>
    </section>
  );
}

function NoteField() {
  // Read once at start, written whole on every change.
  const initial = useRef(readNote());
  const [note, setNote] = useState(initial.current);
  return (
    <section class="card">
      <h2>Note (kept across restarts)</h2>
      <input
        data-testid="note"
        value={note}
        onInput={(e) => {
          const text = e.currentTarget.value;
          setNote(text);
          saveList(localStorage, NOTE_KEY, [text]);
        }}
      />
    </section>
  );
}
