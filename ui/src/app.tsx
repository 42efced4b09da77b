import { BridgeProbe } from './views/BridgeProbe';

export function App() {
  return (
    <div class="app">
      <header class="header">
        <span class="title">Quorvik</span>
      </header>
      <main class="body">
        <BridgeProbe />
      </main>
    </div>
  );
}
