// "Log values to file…", and while it runs the file, its row count and one Stop button.
import { usePage, useUi } from '../shell/context';
import { rowsText } from './logger';

export function LoggerControl() {
  const { logger } = usePage();
  const view = useUi((s) => s.logger);
  return (
    <section class="group" data-testid="logger">
      {view.running ? (
        <div class="logger-running">
          <div class="logger-file" data-testid="logger-file" title={view.file}>
            {view.file}
          </div>
          <div class="logger-rows" data-testid="logger-rows">
            {rowsText(view.rows)}
          </div>
          <button data-testid="logger-stop" onClick={() => void logger.stop()}>
            Stop logging
          </button>
        </div>
      ) : (
        <button data-testid="logger-start" onClick={() => void logger.start()}>
          Log values to file…
        </button>
      )}
    </section>
  );
}
